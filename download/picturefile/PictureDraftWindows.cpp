// The picture writer's draft on Windows: made with CREATE_NEW under a fresh
// random name (BCryptGenRandom), flushed with FlushFileBuffers, named with
// MoveFileExW or ReplaceFileW.
#include "PictureDraftWindows.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "PictureTemporaryNames.h"
#include "WindowsPath.h"

namespace orrindale {

namespace {

// What a replaced picture keeps of the old file's attributes (a read-only
// file is never replaced).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// WriteFile takes a DWORD's worth at most.
constexpr std::size_t kMaxWrite = 1u << 30;

bool WriteAll(HANDLE file, const Bytes& bytes)
{
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(left < kMaxWrite ? left : kMaxWrite);
        DWORD written = 0;
        if (!::WriteFile(file, at, chunk, &written, nullptr) || written == 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

// A temporary name's random part from the system's random source; empty
// when it cannot be read.
std::string SystemRandomPart()
{
    std::uint64_t value = 0;
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    return TemporaryRandomPart(value);
}

}  // namespace

bool Draft::Make(const Bytes& bytes)
{
    Discard();
    for (int attempt = 0; attempt < kTemporaryNameTries && !file_; ++attempt) {
        const std::string random = options_.randomPart ? options_.randomPart() : SystemRandomPart();
        if (random.empty())
            return false;
        const std::string path = TemporaryPath(folder_, name_, random);
        const std::optional<std::wstring> wide = WidePath(path);
        if (!wide)
            return false;
        // No sharing: nothing else opens the draft while it is written, nor
        // removes it (a later run's removal of leftovers included).
        file_.Reset(
            ::CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file_) {
            path_ = *wide;
            break;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
        // A name already there that is surely a leftover of ours goes, and
        // the next try may take it.
        RemoveIfLeftOver(path, std::time(nullptr));
    }
    if (!file_)
        return false;
    if (WriteAll(file_.Get(), bytes))
        return true;
    Discard();
    return false;
}

bool Draft::Finish(bool durable)
{
    // What GLib's file replace does too: without the flush, a power cut
    // right after the replace could leave the name on a file whose bytes
    // never reached the disk.
    if (durable && !::FlushFileBuffers(file_.Get()))
        return false;
    // Closed before it is named: a file system that reports a failed write
    // only at the close keeps the name free of it.
    return file_.Close();
}

WriteStep Draft::Create(const std::wstring& path)
{
    if (!Finish(false)) {
        Discard();
        return WriteStep::Failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING: a file that took the name meanwhile
    // is left alone, and looked at again.
    if (::MoveFileExW(path_.c_str(), path.c_str(), 0)) {
        path_.clear();
        return WriteStep::Done;
    }
    const DWORD error = ::GetLastError();
    Discard();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? WriteStep::Changed : WriteStep::Failed;
}

WriteStep Draft::Replace(const std::wstring& path, bool durable)
{
    if (!Finish(durable)) {
        Discard();
        return WriteStep::Failed;
    }
    // ReplaceFileW gives the new file the old one's attributes on Windows
    // itself; wine's leaves them out, so the draft takes them first.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        ::SetFileAttributesW(path_.c_str(), attributes & kKeptAttributes);
    // Without a backup name, a failure leaves the old file under its name
    // with its old bytes (ERROR_UNABLE_TO_REMOVE_REPLACED, ..._MOVE_REPLACEMENT).
    if (::ReplaceFileW(path.c_str(), path_.c_str(), nullptr, 0, nullptr, nullptr)) {
        path_.clear();
        return WriteStep::Done;
    }
    const DWORD error = ::GetLastError();
    Discard();
    return error == ERROR_FILE_NOT_FOUND ? WriteStep::Changed : WriteStep::Failed;
}

void Draft::Discard() noexcept
{
    file_.Reset();
    if (!path_.empty())
        ::DeleteFileW(path_.c_str());
    path_.clear();
}

}  // namespace orrindale
