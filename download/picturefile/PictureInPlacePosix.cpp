// Writing a picture over an existing file on Linux: fallocate where the file
// system overwrites in place, FICLONE from a draft where it copies on write
// (statfs and FIEMAP tell which).
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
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

// The first size bytes of the file open as fd: the old bytes that a new
// content of that size or longer covers. Nothing when they cannot be read.
std::optional<Bytes> ReadFirst(int fd, std::size_t size)
{
    Bytes bytes(size);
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
// that writing them cannot run out of blocks, inodes or quota. The room
// beyond the end is taken without growing the file, which so keeps its old
// length and bytes whether or not the room can be had.
bool SecureSpace(int fd, const struct stat& old, std::size_t size)
{
    if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
        return true;
    if (errno == EOPNOTSUPP || errno == ENOSYS)  // no fallocate: only room the file has already counts
        return static_cast<off_t>(size) <= old.st_size && static_cast<blkcnt_t>(size) <= old.st_blocks * 512;
    // A file system may have given part of the room beyond the end: cutting
    // the file at its own length gives that back.
    (void)::ftruncate(fd, old.st_size);
    return false;
}

// Puts back the old bytes that the new content covered, and the old length,
// after a step of the overwrite failed; on the disk before "failed" is told,
// so that a power cut after it finds them too.
WriteStep PutBack(const PictureSystemCalls& calls, FileDescriptor& file, const Bytes& before, off_t oldSize)
{
    (void)(calls.WriteAll(file.Get(), before) && calls.Truncate(file.Get(), oldSize) == 0 &&
           calls.SyncData(file.Get()) == 0);
    (void)calls.Close(file.Release());
    return WriteStep::Failed;  // a disk that fails here too leaves nothing true to tell
}

// Overwrites the file where it stands. Every step that can fail without a
// fault of the disk comes before its bytes change: the old bytes that the
// new content covers are read (a file open for writing only cannot give
// them, and so keeps them), then fallocate makes the room. After that, a
// failing write, sync or truncate has the old bytes put back.
WriteStep Overwrite(const PictureSystemCalls& calls, FileDescriptor& file, const struct stat& old, const Bytes& bytes)
{
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDWR || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return WriteStep::Failed;
    const off_t size = static_cast<off_t>(bytes.size());
    const std::optional<Bytes> before = ReadFirst(file.Get(), static_cast<std::size_t>(std::min(size, old.st_size)));
    if (!before || !SecureSpace(file.Get(), old, bytes.size()))
        return WriteStep::Failed;
    // A shorter content is on the disk before the file is cut to it: the old
    // bytes beyond it are kept nowhere else.
    if (!calls.WriteAll(file.Get(), bytes) || calls.SyncData(file.Get()) != 0)
        return PutBack(calls, file, *before, old.st_size);
    if (size < old.st_size) {
        if (calls.Truncate(file.Get(), size) != 0)
            return PutBack(calls, file, *before, old.st_size);
        // The new bytes are on the disk, and the file holds them alone: a
        // sync of its new length that fails leaves it no less written.
        (void)calls.SyncData(file.Get());
    }
    // After a good sync, a close loses nothing.
    (void)calls.Close(file.Release());
    return WriteStep::Done;
}

// Puts back the old bytes from backup, a clone of the file made before it
// took the draft's blocks, after a step from that clone on failed; on the
// disk before "failed" is told.
WriteStep PutBackByClone(const PictureSystemCalls& calls, FileDescriptor& file, const Draft& backup, off_t oldSize)
{
    // At the old length first: a clone that ends in a part block may only
    // end at the end of the file.
    (void)(calls.Truncate(file.Get(), oldSize) == 0 && calls.Clone(file.Get(), backup.Get()) == 0 &&
           calls.SyncData(file.Get()) == 0);
    (void)calls.Close(file.Release());
    return WriteStep::Failed;
}

// Gives the file the blocks of draft, filled with bytes, in one step.
WriteStep CloneIn(FileDescriptor& file, const struct stat& old, const Bytes& bytes, Draft& draft)
{
    const PictureSystemCalls& calls = draft.Calls();
    // A draft that went under a name for a replace the folder refused is
    // closed: a fresh one is made.
    if (!draft.Made() && !draft.Make(S_IRUSR | S_IWUSR))
        return WriteStep::Failed;  // nowhere to make the new bytes beside the file: it keeps its old ones
    if (!draft.Filled() && !draft.Fill(bytes))
        return WriteStep::Failed;
    // A clone whose last block is a part one may only end at the end of the
    // file: a shorter content goes as long as the file, its rest a hole that
    // takes no room, and the file is cut to the content after (a second step,
    // which the sync below makes durable with the first).
    const off_t size = static_cast<off_t>(bytes.size());
    if (size < old.st_size && calls.Truncate(draft.Get(), old.st_size) != 0)
        return WriteStep::Failed;
    // The old bytes are kept aside first, in a clone of the file that takes
    // no room for them, to be put back should a step after the file took the
    // new blocks fail. A file open for writing only cannot be cloned from: it
    // keeps its old bytes.
    Draft backup(draft.Where(), draft.Options());
    if (!backup.Make(S_IRUSR | S_IWUSR) || calls.Clone(backup.Get(), file.Get()) != 0)
        return WriteStep::Failed;  // not the same file system, no clones on it, or no room for the map
    if (calls.Clone(file.Get(), draft.Get()) != 0)
        return PutBackByClone(calls, file, backup, old.st_size);  // it may have taken part of them
    draft.Discard();
    if ((size < old.st_size && calls.Truncate(file.Get(), size) != 0) || calls.SyncData(file.Get()) != 0)
        return PutBackByClone(calls, file, backup, old.st_size);
    // After a good sync, a close loses nothing.
    (void)calls.Close(file.Release());
    return WriteStep::Done;
}
}  // namespace

WriteStep WriteInPlace(FileDescriptor& file, const struct stat& old, const Bytes& bytes, Draft& draft)
{
    if (CopiesOnWrite(file.Get()))
        return CloneIn(file, old, bytes, draft);
    draft.Discard();  // its blocks count towards the room asked for
    return Overwrite(draft.Calls(), file, old, bytes);
}

}  // namespace orrindale
