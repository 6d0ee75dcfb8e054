// The picture file on POSIX systems. A Windows build would bring its own file
// with the same two functions.
#include "PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orrindale {

namespace {

// Links followed (and files that vanish under us) before giving up; the
// system's own bound on links in a path is of this size.
constexpr int kMaxHops = 40;

// A file descriptor, closed when it goes out of scope unless closed before.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    explicit operator bool() const noexcept { return fd_ >= 0; }
    int Get() const noexcept { return fd_; }

    // False when the system reports that the data did not make it.
    bool Close() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const Bytes& bytes)
{
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes bytes into a file just made or emptied, and closes it.
bool Fill(Descriptor& file, const Bytes& bytes)
{
    const bool written = WriteAll(file.Get(), bytes);
    return file.Close() && written;
}

// Where the link at path leads, as a path usable from here: a relative target
// counts from the link's folder. Empty when the link cannot be read.
std::string LinkTarget(const std::string& path, std::size_t sizeHint)
{
    std::string target(sizeHint + 1, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            break;
        }
        target.resize(target.size() * 2);  // changed since lstat
    }
    if (target.empty() || target.front() == '/')
        return target;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
}

// Replaces the existing file at path (no link, no folder), whose state is old.
bool Replace(const std::string& path, const struct stat& old, const Bytes& bytes)
{
    // The plain write would fail on a file it may not open for writing,
    // whatever the folder allows.
    if (::access(path.c_str(), W_OK) != 0)
        return false;

    // A leftover of an interrupted write goes first, and so does anything else
    // someone put there, a link included: the new one is made afresh and
    // nothing at that name is ever followed.
    const std::string part = PartPathFor(path);
    ::unlink(part.c_str());
    Descriptor file(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (file) {
        // The old file's owner, where the process may give it, and then its
        // mode: a change of owner clears the set-id bits, which the mode puts back.
        bool done = WriteAll(file.Get(), bytes);
        done = done && (::fchown(file.Get(), old.st_uid, old.st_gid) == 0 || errno == EPERM);
        done = done && ::fchmod(file.Get(), old.st_mode & 07777) == 0;
        done = file.Close() && done;
        if (done && ::rename(part.c_str(), path.c_str()) == 0)
            return true;
        ::unlink(part.c_str());
        // A new content that could not be completed leaves the old one alone.
        // One that may not take the old file's place (another user's file in
        // a folder with the sticky bit, a file mounted there) goes in place.
        if (!done)
            return false;
    }
    // Nothing new can be put beside the file or in its place (a folder the
    // process may not write into, say), so the earlier content cannot be kept
    // aside: the file is written in place, as the plain write would.
    if (!S_ISREG(old.st_mode))
        return false;
    Descriptor inPlace(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    return inPlace && Fill(inPlace, bytes);
}

}  // namespace

std::string PartPathFor(const std::string& path)
{
    const auto slash = path.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::string part;
    part.reserve(path.size() + 6);
    part.append(path, 0, nameAt);
    part += '.';
    part.append(path, nameAt, std::string::npos);
    part += ".part";
    return part;
}

bool WritePictureFile(const std::string& path, const Bytes& bytes)
{
    std::string target = path;
    for (int hop = 0; hop <= kMaxHops; ++hop) {
        // A new file is written in place: there is no earlier picture to
        // protect, and it saves the temporary file and its rename.
        Descriptor created(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (created) {
            const bool written = Fill(created, bytes);
            if (!written)
                ::unlink(target.c_str());
            // A leftover of a write interrupted before the file was removed.
            ::unlink(PartPathFor(target).c_str());
            return written;
        }
        if (errno != EEXIST)
            return false;

        struct stat old;
        if (::lstat(target.c_str(), &old) != 0) {
            if (errno == ENOENT)
                continue;  // removed meanwhile: made anew
            return false;
        }
        if (S_ISDIR(old.st_mode))
            return false;
        if (!S_ISLNK(old.st_mode))
            return Replace(target, old, bytes);
        // A link, leading nowhere too: the file it leads to gets the picture
        // and the link stays as it is.
        target = LinkTarget(target, static_cast<std::size_t>(old.st_size));
        if (target.empty())
            return false;
    }
    return false;  // a loop of links
}

}  // namespace orrindale
