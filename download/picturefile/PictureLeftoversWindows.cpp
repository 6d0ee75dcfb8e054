// The leftovers of the picture writer on Windows (FindFirstFileExW, and the
// removal through a handle of the very file that was looked at).
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PictureLeftovers.h"
#include "PictureTemporary.h"
#include "WindowsHandle.h"
#include "PicturePlace.h"
#include "WindowsPath.h"

namespace orrindale {

namespace {

// How long before the listing (or the writer's meeting it) a leftover must
// have been changed last: FAT keeps file times to two seconds, and a draft
// being written changes all the time.
constexpr std::time_t kSettledSeconds = 2;

// A FILETIME's count (100 ns steps since 1601) as a time_t.
std::time_t UnixTime(LARGE_INTEGER filetime)
{
    constexpr std::int64_t kStepsTo1970 = 116444736000000000;
    return static_cast<std::time_t>((filetime.QuadPart - kStepsTo1970) / 10000000);
}

struct FreesLocal {
    void operator()(void* memory) const noexcept { ::LocalFree(memory); }
};

// The token's information of the given class, as the system lays it out.
std::unique_ptr<std::uint8_t[]> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD size = 0;
    ::GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0)
        return nullptr;
    auto information = std::make_unique<std::uint8_t[]>(size);
    if (!::GetTokenInformation(token, kind, information.get(), size, &size))
        return nullptr;
    return information;
}

// True when file is owned by this process's user, or by the owner this
// process gives the files it makes (an administrator's are the
// Administrators group's).
bool OwnedByThisUser(HANDLE file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return false;
    const std::unique_ptr<void, FreesLocal> freesDescriptor(descriptor);
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened))
        return false;
    const WindowsHandle token(opened);
    const auto user = TokenInformation(token.Get(), TokenUser);
    if (user && ::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.get())->User.Sid))
        return true;
    const auto makes = TokenInformation(token.Get(), TokenOwner);
    return makes && ::EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(makes.get())->Owner);
}

// Whether the temporary file at path, found so, is the picture it was the
// draft of under a second name (a hard link, as a crash of the POSIX
// writer's fallback leaves where the folder is shared): that name holds
// nothing of its own.
bool IsItsPicturesSecondName(const std::string& path, const BY_HANDLE_FILE_INFORMATION& found)
{
    const Place place = PlaceOf(path);
    const std::string_view picture = PictureOfTemporaryName(place.name);
    if (picture.empty())
        return false;
    const std::optional<std::wstring> wide = WidePath(place.folder + std::string(picture));
    if (!wide)
        return false;
    const WindowsHandle named(::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    return named && ::GetFileInformationByHandle(named.Get(), &information) &&
           !(information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
           information.dwVolumeSerialNumber == found.dwVolumeSerialNumber &&
           information.nFileIndexHigh == found.nFileIndexHigh && information.nFileIndexLow == found.nFileIndexLow;
}

}  // namespace

bool RemoveIfLeftOver(const std::string& path, std::time_t settledBy)
{
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide)
        return false;
    // A link is opened as itself, never followed. A draft another instance
    // is writing is open to it alone, and cannot be opened here.
    const WindowsHandle file(::CreateFileW(wide->c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    FILE_BASIC_INFO times;
    if (!::GetFileInformationByHandle(file.Get(), &information) ||
        !::GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &times, sizeof times))
        return false;
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT) ||
        ::GetFileType(file.Get()) != FILE_TYPE_DISK ||
        (information.nNumberOfLinks != 1 && !IsItsPicturesSecondName(path, information)))
        return false;
    // The latest of its times: what was written, and what was changed about it.
    const std::time_t changed = std::max(UnixTime(times.LastWriteTime), UnixTime(times.ChangeTime));
    if (changed + kSettledSeconds > settledBy || !OwnedByThisUser(file.Get()))
        return false;
    // Removed through this handle: the file looked at, whatever the name
    // holds by now.
    FILE_DISPOSITION_INFO remove{TRUE};
    return ::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &remove, sizeof remove) != 0;
}

void PictureLeftovers::ForEachName(std::string_view folder, const std::function<void(std::string_view name)>& visit)
{
    const std::optional<std::wstring> pattern = WidePath(std::string(folder) + '*');
    if (!pattern)
        return;
    WIN32_FIND_DATAW entry;
    const FindHandle entries(::FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                                nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!entries)
        return;
    do {
        const std::optional<std::string> name = Utf8Name(entry.cFileName);
        if (!name)
            continue;
        visit(*name);
    } while (::FindNextFileW(entries.Get(), &entry));
}

}  // namespace orrindale
