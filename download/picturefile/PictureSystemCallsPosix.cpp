// The picture writer's system calls as Linux makes them.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "PictureSystemCalls.h"

namespace orrindale {

// The offset is passed with each call, so the descriptor's own file position is neither used nor
// moved.
ssize_t PictureSystemCalls::Write(int fd, const void* at, std::size_t size, off_t offset) const
{
    return ::pwrite(fd, at, size, offset);
}

int PictureSystemCalls::Truncate(int fd, off_t size) const
{
    return ::ftruncate(fd, size);
}

int PictureSystemCalls::SyncData(int fd) const
{
    return ::fdatasync(fd);
}

int PictureSystemCalls::Close(int fd) const
{
    return ::close(fd);
}

int PictureSystemCalls::Clone(int into, int from) const
{
    return ::ioctl(into, FICLONE, from);
}

int PictureSystemCalls::Rename(const char* from, const char* to, unsigned flags) const
{
    // A plain replacing rename does not depend on renameat2, whose flags a file system may refuse
    // with EINVAL.
    if (flags == 0)
        return ::rename(from, to);
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int PictureSystemCalls::Link(const char* from, const char* to, int flags) const
{
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int PictureSystemCalls::Unlink(const char* path) const
{
    return ::unlink(path);
}

// Empty bytes succeed without a call. The file is never shortened here, and after false the pieces
// already written stay.
bool PictureSystemCalls::WriteAll(int fd, const Bytes& bytes) const
{
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    off_t offset = 0;
    while (left > 0) {
        const ssize_t written = Write(fd, at, left, offset);
        // Interrupted before any byte was written, so the same piece is tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since repeating it might never end.
        if (written <= 0)
            return false;
        // After 4 of 10 bytes, the next call writes 6 at offset 4.
        at += written;
        offset += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

const PictureSystemCalls& PictureSystemCalls::Real()
{
    // Built once, at the first call, and kept until exit, so the reference stays valid.
    static const PictureSystemCalls real;
    return real;
}

}  // namespace orrindale
