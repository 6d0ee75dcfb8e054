// The picture file on POSIX systems. A Windows build would bring its own file
// with the same functions.
#include "PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace orrindale {

namespace {

// Links followed (and files that change under us) before giving up; the
// system's own bound on links in a path is of this size.
constexpr int kMaxHops = 40;

// What marks a temporary file as the program's own: ".<name>" + this + random.
constexpr std::string_view kTemporaryMark = ".orrindale-";
constexpr std::size_t kRandomLength = 10;
constexpr std::string_view kRandomAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

// Fresh random names tried before giving up (each is made with O_EXCL or
// linked, which never takes a name already there).
constexpr int kNameTries = 32;

// A file descriptor, closed when it goes out of scope unless closed before.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    explicit operator bool() const noexcept { return fd_ >= 0; }
    int Get() const noexcept { return fd_; }
    void Reset(int fd) noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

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

// The folder part of path ("." when there is none) and the name in it.
struct Place {
    std::string folder;
    std::string name;
};

Place PlaceOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string TemporaryPath(const Place& place)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string path = place.folder;
    if (path.back() != '/')
        path += '/';
    path += '.';
    path += place.name;
    path += kTemporaryMark;
    std::uniform_int_distribution<std::size_t> pick(0, kRandomAlphabet.size() - 1);
    for (std::size_t i = 0; i < kRandomLength; ++i)
        path += kRandomAlphabet[pick(random)];
    return path;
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

// Links the unnamed file fd under path; fails with EEXIST when the name is taken.
bool LinkUnnamed(int fd, const std::string& path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // No /proc: the direct form, which needs a capability the process may have.
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

enum class Outcome {
    Done,
    Failed,
    Changed,  // the name turned into something else meanwhile: look again
    NotHere,  // the new content may not take the file's place: write through the name
};

// A new content made beside the picture and given its final name only once
// complete. A named one is removed unless it got there.
class Draft {
public:
    Draft() = default;
    ~Draft()
    {
        if (!named_.empty())
            ::unlink(named_.c_str());
    }
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    // Makes the empty file in place's folder, with mode less the umask; false
    // with errno set when no file can be made there.
    bool Make(const Place& place, PictureTemporary temporary, mode_t mode)
    {
        if (temporary == PictureTemporary::Unnamed) {
            file_.Reset(::open(place.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (file_)
                return true;
            // File systems without unnamed files say so in one of these ways.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return false;
        }
        for (int attempt = 0; attempt < kNameTries; ++attempt) {
            std::string path = TemporaryPath(place);
            file_.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (file_) {
                named_ = std::move(path);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    int Get() const noexcept { return file_.Get(); }

    // Gives the draft the old file's owner and then its mode (a change of
    // owner clears the set-id bits, which the mode puts back). False when the
    // process may not, or the system would not keep them all.
    bool Adopt(const struct stat& old)
    {
        struct stat now;
        if (::fstat(file_.Get(), &now) != 0)
            return false;
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
            ::fchown(file_.Get(), old.st_uid, old.st_gid) != 0)
            return false;
        if (::fchmod(file_.Get(), old.st_mode & 07777) != 0 || ::fstat(file_.Get(), &now) != 0)
            return false;
        return now.st_uid == old.st_uid && now.st_gid == old.st_gid && (now.st_mode & 07777) == (old.st_mode & 07777);
    }

    // Gives the complete draft the name path, which must be free: Changed
    // when it is taken.
    Outcome Create(const std::string& path)
    {
        if (named_.empty()) {
            if (!LinkUnnamed(file_.Get(), path))
                return errno == EEXIST ? Outcome::Changed : Outcome::Failed;
            return file_.Close() ? Outcome::Done : Outcome::Failed;
        }
        if (!file_.Close())
            return Outcome::Failed;
        if (::link(named_.c_str(), path.c_str()) == 0)
            return Outcome::Done;  // the temporary name goes with the draft
        if (errno == EEXIST)
            return Outcome::Changed;
        // A file system without hard links (FAT, say): the rename that takes
        // the name could only take the picture's own name, made meanwhile.
        if (::rename(named_.c_str(), path.c_str()) != 0)
            return Outcome::Failed;
        named_.clear();
        return Outcome::Done;
    }

    // Puts the complete draft in the place of the file at path, in one step.
    Outcome Replace(const Place& place, const std::string& path)
    {
        if (named_.empty()) {
            // An unnamed file cannot take a name that is taken: it gets a
            // fresh one of its own first.
            for (int attempt = 0; named_.empty() && attempt < kNameTries; ++attempt) {
                std::string temporary = TemporaryPath(place);
                if (LinkUnnamed(file_.Get(), temporary))
                    named_ = std::move(temporary);
                else if (errno != EEXIST)
                    return Outcome::NotHere;
            }
            if (named_.empty())
                return Outcome::NotHere;
        }
        if (!file_.Close())
            return Outcome::Failed;
        if (::rename(named_.c_str(), path.c_str()) != 0)
            return Outcome::NotHere;
        named_.clear();
        return Outcome::Done;
    }

private:
    Descriptor file_;
    std::string named_;  // the draft's own name, made by this call
};

// Writes a file that is not there yet; Changed when one appears meanwhile.
Outcome WriteNew(const std::string& path, const Bytes& bytes, PictureTemporary temporary)
{
    Draft draft;
    if (!draft.Make(PlaceOf(path), temporary, 0666))
        return Outcome::Failed;
    if (!WriteAll(draft.Get(), bytes))
        return Outcome::Failed;
    return draft.Create(path);
}

// Replaces the single-named file at path, whose state is old, by a complete
// new one that takes its owner and mode.
Outcome Replace(const std::string& path, const struct stat& old, const Bytes& bytes, PictureTemporary temporary)
{
    const Place place = PlaceOf(path);
    Draft draft;
    if (!draft.Make(place, temporary, S_IRUSR | S_IWUSR))
        return Outcome::NotHere;  // a folder that takes nothing new, say
    if (!WriteAll(draft.Get(), bytes))
        return Outcome::Failed;  // a content that cannot be completed leaves the old one alone
    if (!draft.Adopt(old))
        return Outcome::NotHere;
    return draft.Replace(place, path);
}

// Writes over the regular file at path (found there by lstat).
Outcome WriteExisting(const std::string& path, const Bytes& bytes, PictureTemporary temporary)
{
    // Opened without following a link, blocking or emptying it: only once
    // it is known to be a regular file is anything done to it. Opening it for
    // writing also tells whether the plain write would be allowed.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return errno == ENOENT || errno == ELOOP ? Outcome::Changed : Outcome::Failed;
    struct stat old;
    if (::fstat(file.Get(), &old) != 0 || !S_ISREG(old.st_mode))
        return Outcome::Failed;
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Outcome::Failed;

    if (old.st_nlink == 1) {
        const Outcome replaced = Replace(path, old, bytes, temporary);
        if (replaced != Outcome::NotHere)
            return replaced;
    }
    // Further names of the file, an owner or mode that a new file could not
    // take, or a folder where the file cannot be replaced: the file itself
    // gets the new content, as the plain write would give it.
    if (::ftruncate(file.Get(), 0) != 0)
        return Outcome::Failed;
    const bool written = WriteAll(file.Get(), bytes);
    return file.Close() && written ? Outcome::Done : Outcome::Failed;
}

}  // namespace

bool IsPictureTemporaryName(std::string_view name)
{
    const auto mark = name.rfind(kTemporaryMark);
    if (name.empty() || name.front() != '.' || mark == std::string_view::npos || mark < 2)
        return false;
    const std::string_view random = name.substr(mark + kTemporaryMark.size());
    return random.size() == kRandomLength && random.find_first_not_of(kRandomAlphabet) == std::string_view::npos;
}

bool WritePictureFile(const std::string& path, const Bytes& bytes, PictureTemporary temporary)
{
    std::string target = path;
    for (int hop = 0; hop <= kMaxHops; ++hop) {
        struct stat found;
        Outcome outcome;
        if (::lstat(target.c_str(), &found) != 0) {
            if (errno != ENOENT)
                return false;
            outcome = WriteNew(target, bytes, temporary);
        } else if (S_ISLNK(found.st_mode)) {
            // A link, leading nowhere too: the file it leads to gets the
            // picture and the link stays as it is.
            target = LinkTarget(target, static_cast<std::size_t>(found.st_size));
            if (target.empty())
                return false;
            continue;
        } else if (!S_ISREG(found.st_mode)) {
            return false;  // a folder, FIFO, device or socket is never touched
        } else {
            outcome = WriteExisting(target, bytes, temporary);
        }
        if (outcome != Outcome::Changed)
            return outcome == Outcome::Done;
    }
    return false;  // a loop of links, or a name that keeps changing
}

}  // namespace orrindale
