// Writing a picture over an existing file on Linux: fallocate where the file
// system overwrites in place, FICLONE from a draft where it copies on write
// (statfs and FIEMAP tell which).
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "PictureInPlacePosix.h"

namespace orrindale {

namespace {

// File systems that write every changed block anew (statfs's f_type).
constexpr std::uint32_t kCopyOnWriteFileSystems[] = {
    0x9123683e,  // btrfs
    0x2fc12fc1,  // ZFS
    0xca451a4e,  // bcachefs
    0x3434,      // NILFS
};

// Old bytes kept to put back should an overwrite fail after its room was
// made: a picture is far smaller; a larger file gets its old size back only.
constexpr off_t kMostBytesKept = 64 << 20;

// The extents asked for at once when looking for shared ones.
constexpr std::size_t kExtentsAtOnce = 32;

// Whether any block of the file open as fd is shared with another file (a
// reflinked copy, a snapshot): false where the system keeps no such map.
bool SharesBlocks(int fd)
{
    std::vector<std::uint64_t> buffer((sizeof(fiemap) + kExtentsAtOnce * sizeof(fiemap_extent)) /
                                      sizeof(std::uint64_t));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    std::uint64_t start = 0;
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), 0);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = kExtentsAtOnce;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
            return false;
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED)
                return true;
            if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_LAST)
                return false;
        }
        const fiemap_extent& last = map->fm_extents[map->fm_mapped_extents - 1];
        start = last.fe_logical + last.fe_length;
    }
}

// Whether overwriting the file open as fd takes new blocks, so that blocks
// fallocate finds there already secure nothing.
bool CopiesOnWrite(int fd)
{
    struct statfs system;
    if (::fstatfs(fd, &system) == 0)
        for (const std::uint32_t type : kCopyOnWriteFileSystems)
            if (static_cast<std::uint32_t>(system.f_type) == type)
                return true;
    return SharesBlocks(fd);
}

bool PutAll(const PictureSystemCalls& calls, int fd, const std::uint8_t* at, std::size_t left)
{
    off_t offset = 0;
    while (left > 0) {
        const ssize_t written = calls.Write(fd, at, left, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        offset += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// The size bytes of the file open as fd; nothing when it cannot be read
// (opened for writing only) or is too large to keep.
std::optional<Bytes> ReadAll(int fd, off_t size)
{
    if (size > kMostBytesKept)
        return std::nullopt;
    Bytes bytes(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(read);
    }
    return bytes;
}

// Makes room in the file for size bytes before any of its bytes change, so
// that writing them cannot run out of blocks, inodes or quota. The file keeps
// its old bytes when the room cannot be had.
bool SecureSpace(int fd, const struct stat& old, std::size_t size)
{
    if (size == 0 || ::fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0)
        return true;
    if (errno == EOPNOTSUPP || errno == ENOSYS)  // no fallocate: only room the file has already counts
        return static_cast<off_t>(size) <= old.st_size && static_cast<blkcnt_t>(size) <= old.st_blocks * 512;
    // A file system may have given part of the room and grown the file with it.
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_size != old.st_size)
        (void)::ftruncate(fd, old.st_size);
    return false;
}

// Overwrites the file where it stands, once fallocate has made the room.
Outcome Overwrite(const PictureSystemCalls& calls, FileDescriptor& file, const struct stat& old, const Bytes& bytes)
{
    if (!SecureSpace(file.Get(), old, bytes.size()))
        return Outcome::Failed;
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Outcome::Failed;
    // Only an I/O error can stop the write now: what it changed is put back.
    const std::optional<Bytes> before = ReadAll(file.Get(), old.st_size);
    if (PutAll(calls, file.Get(), bytes.data(), bytes.size()) &&
        calls.Truncate(file.Get(), static_cast<off_t>(bytes.size())) == 0 && calls.SyncData(file.Get()) == 0)
        return calls.Close(file.Release()) == 0 ? Outcome::Done : Outcome::Failed;
    if (before)
        (void)PutAll(calls, file.Get(), before->data(), before->size());
    (void)calls.Truncate(file.Get(), old.st_size);
    return Outcome::Failed;
}

// Gives the file the blocks of draft, filled with bytes, in one step.
Outcome CloneIn(FileDescriptor& file, const struct stat& old, const Bytes& bytes, Draft& draft)
{
    // A draft that went under a name for a replace the folder refused is
    // closed: a fresh one is made.
    if (!draft.Made() && !draft.Make(S_IRUSR | S_IWUSR))
        return Outcome::Failed;  // nowhere to make the new bytes beside the file: it keeps its old ones
    if (!draft.Filled() && !draft.Fill(bytes))
        return Outcome::Failed;
    // A clone whose last block is a part one may only end at the end of the
    // file: a shorter content goes as long as the file, its rest a hole that
    // takes no room, and the file is cut to the content after (a second step,
    // which the sync below makes durable with the first).
    const off_t size = static_cast<off_t>(bytes.size());
    const PictureSystemCalls& calls = draft.Calls();
    if (size < old.st_size && calls.Truncate(draft.Get(), old.st_size) != 0)
        return Outcome::Failed;
    if (calls.Clone(file.Get(), draft.Get()) != 0)
        return Outcome::Failed;  // not the same file system, no clones on it, or no room for the map
    draft.Discard();
    if (size < old.st_size && calls.Truncate(file.Get(), size) != 0)
        return Outcome::Failed;
    return calls.SyncData(file.Get()) == 0 && calls.Close(file.Release()) == 0 ? Outcome::Done : Outcome::Failed;
}

}  // namespace

Outcome WriteInPlace(FileDescriptor& file, const struct stat& old, const Bytes& bytes, Draft& draft)
{
    if (CopiesOnWrite(file.Get()))
        return CloneIn(file, old, bytes, draft);
    draft.Discard();  // its blocks count towards the room asked for
    return Overwrite(draft.Calls(), file, old, bytes);
}

}  // namespace orrindale
