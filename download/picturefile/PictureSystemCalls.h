#pragma once
// The system calls through which the picture writer changes a file, its
// name or its blocks, where a failure decides what the file then holds. The
// writer reaches them through one object, so that a test can make any of
// them fail on cue where no file system would (a close, a sync or a
// truncate that fails after the bytes changed) or stop the process right
// after one. The writer's own; the program uses the real ones.
#include <sys/types.h>

#include <cstddef>

#include "Bytes.h"

namespace orrindale {

class PictureSystemCalls {
public:
    virtual ~PictureSystemCalls() = default;

    // As pwrite(2).
    virtual ssize_t Write(int fd, const void* at, std::size_t size, off_t offset) const;
    // As ftruncate(2).
    virtual int Truncate(int fd, off_t size) const;
    // As fdatasync(2).
    virtual int SyncData(int fd) const;
    // As close(2): fd is gone whatever the answer.
    virtual int Close(int fd) const;
    // As ioctl(into, FICLONE, from): into gets the blocks of from.
    virtual int Clone(int into, int from) const;
    // As renameat2(2) in the current folder (flags 0: rename(2)).
    virtual int Rename(const char* from, const char* to, unsigned flags) const;
    // As linkat(2) in the current folder.
    virtual int Link(const char* from, const char* to, int flags) const;
    // As unlink(2).
    virtual int Unlink(const char* path) const;

    // Writes all of bytes from the start of the file open as fd, as many
    // Write calls as it takes; false when one fails.
    bool WriteAll(int fd, const Bytes& bytes) const;

    // The calls as the system makes them.
    static const PictureSystemCalls& Real();
};

}  // namespace orrindale
