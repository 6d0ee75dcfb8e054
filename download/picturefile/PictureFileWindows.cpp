// The picture file on Windows: how a picture's name is looked at and what
// then writes the picture (the draft of PictureDraftWindows.h, moved to a
// free name or put in place of the file there with ReplaceFileW). Paths go
// through the wide-character API, so a folder whose name the ANSI code page
// cannot spell works too.
//
// PictureFile.h's promises hold as on POSIX systems, but for what Windows
// does differently: there is no write in place, so a file that cannot be
// replaced (read-only, not writable, held open by a program that does not
// share its removal) fails with its old bytes; and a file with further hard
// links is replaced under this name alone, its other names keeping the old
// bytes. Of a test's choices (PictureTemporary.h) the random part counts:
// Windows has no file without a name, so every draft is a named one, and
// the writer makes the system's calls itself (PictureSystemCalls.h is the
// POSIX writer's seam).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "PictureDraftWindows.h"
#include "PictureFile.h"
#include "PictureLeftovers.h"
#include "PictureTemporary.h"
#include "PicturePlace.h"
#include "WindowsPath.h"

namespace orrindale {

namespace {

// Rounds in which the name turned into something else under us before giving
// up.
constexpr int kMaxRounds = 40;

// What has the picture's name.
struct Found {
    enum class Kind {
        Nothing,  // the name is free
        File,     // a file this process may write
        Refused,  // anything else: a folder, a device, a read-only file, a
                  // file the process may not write, a folder that is not there
        Changed,  // it went while being looked at
    } kind = Kind::Refused;
    std::uint64_t size = 0;
};

// Looks at what path names as the plain write would open it, without
// changing it: only a disk file that may be written is a picture's place.
Found Look(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {::GetLastError() == ERROR_FILE_NOT_FOUND ? Found::Kind::Nothing : Found::Kind::Refused};
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
        return {Found::Kind::Refused};
    // Opening it for writing tells whether the plain write would be allowed,
    // and asking for DELETE too whether it may be replaced (ReplaceFileW
    // moves it aside): a file that another program holds open without
    // sharing its removal fails here, before anything is made. Nothing is
    // written through this handle.
    const WindowsHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return {::GetLastError() == ERROR_FILE_NOT_FOUND ? Found::Kind::Changed : Found::Kind::Refused};
    LARGE_INTEGER size;
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.Get(), &size))
        return {Found::Kind::Refused};
    return {Found::Kind::File, static_cast<std::uint64_t>(size.QuadPart)};
}

}  // namespace

bool WritePictureFile(const std::string& path, const Bytes& bytes, const PictureWriteOptions& options)
{
    // Windows has no file without a name: the draft is always a named one.
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide || wide->empty())
        return false;
    Place place = PlaceOf(path);
    Draft draft(std::move(place.folder), std::move(place.name), options);
    for (int round = 0; round < kMaxRounds; ++round) {
        const Found found = Look(*wide);
        if (found.kind == Found::Kind::Refused)
            return false;
        if (found.kind == Found::Kind::Changed)
            continue;
        if (!draft.Make(bytes))
            return false;  // nothing complete to put anywhere; whatever is there stays
        // An empty file loses nothing to a power cut: no flush for it, nor
        // for a new picture.
        const WriteStep outcome =
            found.kind == Found::Kind::Nothing ? draft.Create(*wide) : draft.Replace(*wide, found.size > 0);
        if (outcome != WriteStep::Changed)
            return outcome == WriteStep::Done;
    }
    return false;  // a name that keeps changing
}

}  // namespace orrindale
