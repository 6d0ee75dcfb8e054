#pragma once
// The picture writer's system calls with a fault put in on cue, where no file
// system fails when asked: a close, a sync or a truncate of the picture's own
// file that fails, a write that puts part of its bytes down and then fails,
// or something done right after a call (a power cut, the process killed).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "PictureSystemCalls.h"

namespace orrindale::test {

enum class PictureCall { Write, Truncate, SyncData, Close, Clone };

// One fault: the nth call of kind (counting from 1) made on the file whose
// inode is given (0: on any file) fails with error; a write puts its first
// partial bytes down first. Before failing, then runs (a power cut, say).
struct PictureFault {
    PictureCall kind = PictureCall::Write;
    ino_t inode = 0;
    int nth = 1;
    int error = EIO;
    std::size_t partial = 0;
    std::function<void()> then;
};

class InjectedPictureCalls : public PictureSystemCalls {
public:
    explicit InjectedPictureCalls(PictureFault fault) : fault_(std::move(fault)) {}

    // Runs after each successful rename or link, with the name it gave.
    std::function<void(const std::string& to)> afterNaming;
    // A file system without a rename that never replaces (EINVAL for its flag).
    bool renameAlwaysReplaces = false;

    // Whether the fault was put in.
    bool Fired() const { return fired_; }

    ssize_t Write(int fd, const void* at, std::size_t size, off_t offset) const override
    {
        if (!Fires(PictureCall::Write, fd))
            return PictureSystemCalls::Write(fd, at, size, offset);
        if (fault_.partial > 0)
            (void)PictureSystemCalls::Write(fd, at, std::min(size, fault_.partial), offset);
        return Fail();
    }
    int Truncate(int fd, off_t size) const override
    {
        return Fires(PictureCall::Truncate, fd) ? Fail() : PictureSystemCalls::Truncate(fd, size);
    }
    int SyncData(int fd) const override
    {
        return Fires(PictureCall::SyncData, fd) ? Fail() : PictureSystemCalls::SyncData(fd);
    }
    int Close(int fd) const override
    {
        if (!Fires(PictureCall::Close, fd))
            return PictureSystemCalls::Close(fd);
        // The descriptor goes all the same, as close(2) takes it whatever it says.
        PictureSystemCalls::Close(fd);
        return Fail();
    }
    int Clone(int into, int from) const override
    {
        return Fires(PictureCall::Clone, into) ? Fail() : PictureSystemCalls::Clone(into, from);
    }
    int Rename(const char* from, const char* to, unsigned flags) const override
    {
        if (flags != 0 && renameAlwaysReplaces) {
            errno = EINVAL;
            return -1;
        }
        const int result = PictureSystemCalls::Rename(from, to, flags);
        if (result == 0 && afterNaming)
            afterNaming(to);
        return result;
    }
    int Link(const char* from, const char* to, int flags) const override
    {
        const int result = PictureSystemCalls::Link(from, to, flags);
        if (result == 0 && afterNaming)
            afterNaming(to);
        return result;
    }

private:
    bool Fires(PictureCall kind, int fd) const
    {
        if (fired_ || kind != fault_.kind)
            return false;
        struct stat st {};
        if (fault_.inode != 0 && (::fstat(fd, &st) != 0 || st.st_ino != fault_.inode))
            return false;
        if (++seen_ < fault_.nth)
            return false;
        fired_ = true;
        return true;
    }
    int Fail() const
    {
        if (fault_.then)
            fault_.then();
        errno = fault_.error;
        return -1;
    }

    PictureFault fault_;
    mutable int seen_ = 0;
    mutable bool fired_ = false;
};

}  // namespace orrindale::test
