// The picture writer's draft on POSIX systems (Linux: O_TMPFILE, named
// through /proc/self/fd, and getrandom for the temporary names).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "PictureDraftPosix.h"
#include "PictureTemporaryNames.h"

namespace orrindale {

namespace {

// A temporary name's random part from the system's random source; empty
// when it cannot be read.
std::string SystemRandomPart()
{
    std::uint64_t value = 0;
    ssize_t got;
    do
        got = ::getrandom(&value, sizeof value, 0);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof value))
        return {};
    return TemporaryRandomPart(value);
}

// Gives a fresh temporary name beside place's file to whatever take makes of
// it; take returns false with errno set when it could not, EEXIST for a name
// already there. A name already there that is surely a leftover of ours
// (RemoveIfLeftOver) is removed and taken. The name taken, or nothing.
template <typename Take>
std::optional<std::string> TakeFreshName(const Place& place, const PictureWriteOptions& options, Take take)
{
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        const std::string random = options.randomPart ? options.randomPart() : SystemRandomPart();
        if (random.empty())
            return std::nullopt;
        const std::string path = TemporaryPath(place.folder, place.name, random);
        if (take(path))
            return path;
        if (errno != EEXIST)
            return std::nullopt;
        if (RemoveIfLeftOver(path, std::time(nullptr)) && take(path))
            return path;
    }
    return std::nullopt;
}

std::string ProcPathOf(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Links the unnamed file fd under path; fails with EEXIST when the name is taken.
bool LinkUnnamed(const PictureSystemCalls& calls, int fd, const std::string& path)
{
    return calls.Link(ProcPathOf(fd).c_str(), path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

bool Draft::Make(mode_t mode)
{
    return MakeFile(mode, true);
}

bool Draft::MakeUnnamed(mode_t mode)
{
    return MakeFile(mode, false);
}

bool Draft::MakeFile(mode_t mode, bool namedToo)
{
    Discard();
    if (refused_)
        return false;
    if (options_.temporary == PictureTemporary::Unnamed && !unnamedMissing_) {
        // Such a file gets its name through /proc (the direct way, linkat
        // with AT_EMPTY_PATH, is refused without a capability by kernels
        // before 6.10): without /proc, as in some containers, a named one.
        unnamedMissing_ = ::access("/proc/self/fd", X_OK) != 0;
        if (!unnamedMissing_) {
            file_.Reset(::open(place_.Folder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
            if (file_)
                return true;
            // File systems without unnamed files say so in one of these ways.
            unnamedMissing_ = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
            refused_ = !unnamedMissing_;
            if (refused_)
                return false;
        }
    }
    if (!namedToo)
        return false;
    const auto named = TakeFreshName(place_, options_, [&](const std::string& path) {
        file_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        return static_cast<bool>(file_);
    });
    refused_ = !named;
    if (refused_)
        return false;
    named_ = *named;
    return true;
}

bool Draft::Fill(const Bytes& bytes)
{
    filled_ = options_.Calls().WriteAll(file_.Get(), bytes);
    return filled_;
}

namespace {

bool Matches(const struct stat& now, const struct stat& old)
{
    return now.st_uid == old.st_uid && now.st_gid == old.st_gid && (now.st_mode & 07777) == (old.st_mode & 07777);
}

}  // namespace

bool Draft::Adopt(const struct stat& old)
{
    struct stat now;
    if (::fstat(file_.Get(), &now) != 0)
        return false;
    // Made with the old file's mode, by its owner (a re-run over its own
    // pictures): setting them again changes nothing.
    if (Matches(now, old))
        return true;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(file_.Get(), old.st_uid, old.st_gid) != 0)
        return false;
    if (::fchmod(file_.Get(), old.st_mode & 07777) != 0 || ::fstat(file_.Get(), &now) != 0)
        return false;
    return Matches(now, old);
}

WriteStep Draft::Create(const std::string& path)
{
    const PictureSystemCalls& calls = options_.Calls();
    if (named_.empty()) {
        // An unnamed file is named through its descriptor, so it is named
        // open. A file system that reports a failed write only at a close
        // (NFS) reports it at the close of any descriptor of the file: one
        // more is closed first, so that the name never goes to such a file.
        const int probe = ::fcntl(file_.Get(), F_DUPFD_CLOEXEC, 0);
        if (probe < 0 || calls.Close(probe) != 0)
            return WriteStep::Failed;
        if (!LinkUnnamed(calls, file_.Get(), path))
            return errno == EEXIST ? WriteStep::Taken : WriteStep::Failed;
        // Nothing was written since that close: this one loses nothing.
        (void)calls.Close(file_.Release());
        return WriteStep::Done;
    }
    // Closed first: a file system that reports a failed write only at the
    // close keeps the name free of it.
    if (calls.Close(file_.Release()) != 0)
        return WriteStep::Failed;
    // The draft's name becomes the picture's in one step that never takes a
    // name already there: at no moment has the picture a second name, which
    // a process killed then would leave it with.
    if (calls.Rename(named_.c_str(), path.c_str(), RENAME_NOREPLACE) == 0) {
        named_.clear();
        return WriteStep::Done;
    }
    if (errno == EEXIST) {
        // The name is taken: this closed draft is spent, and a later one is
        // made afresh should the file there be replaced.
        Discard();
        return WriteStep::Taken;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return WriteStep::Failed;
    // A file system without that rename (or a kernel before 3.15): a hard
    // link, which takes no name that is there either; the draft's own name
    // goes with the draft. A leftover second name is its picture's sweep's.
    if (calls.Link(named_.c_str(), path.c_str(), 0) == 0)
        return WriteStep::Done;
    if (errno != EEXIST) {
        // A file system without hard links (FAT, say): a rename takes the
        // name, so only while nothing has it.
        struct stat there;
        if (::lstat(path.c_str(), &there) != 0) {
            if (errno != ENOENT || calls.Rename(named_.c_str(), path.c_str(), 0) != 0)
                return WriteStep::Failed;
            named_.clear();
            return WriteStep::Done;
        }
    }
    Discard();
    return WriteStep::Taken;
}

WriteStep Draft::Replace(const std::string& path, bool durable)
{
    // What GLib's file replace does too: without the sync, a file system
    // that writes the rename before the data (XFS, ext4 without
    // auto_da_alloc) can leave an empty file after a power cut.
    if (durable && options_.Calls().SyncData(file_.Get()) != 0)
        return WriteStep::Failed;
    if (named_.empty()) {
        // An unnamed file cannot take a name that is taken: it gets a fresh
        // one of its own first.
        const auto named = TakeFreshName(place_, options_, [&](const std::string& temporary) {
            return LinkUnnamed(options_.Calls(), file_.Get(), temporary);
        });
        if (!named)
            return WriteStep::NotHere;
        named_ = *named;
    }
    if (options_.Calls().Close(file_.Release()) != 0)
        return WriteStep::Failed;
    if (options_.Calls().Rename(named_.c_str(), path.c_str(), 0) != 0)
        return WriteStep::NotHere;
    named_.clear();
    return WriteStep::Done;
}

void Draft::Discard() noexcept
{
    file_.Reset();
    filled_ = false;
    if (!named_.empty())
        options_.Calls().Unlink(named_.c_str());
    named_.clear();
}

}  // namespace orrindale
