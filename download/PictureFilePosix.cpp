// The picture file on POSIX systems (Linux: O_TMPFILE, fallocate, getrandom
// and /proc/self/fd). A Windows build would bring its own file with the same
// functions.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "PictureFile.h"
#include "PictureTemporary.h"

namespace orrindale {

namespace {

// Rounds in which the name turned into something else under us before giving
// up; the system's own bound on links in a path is of this size.
constexpr int kMaxRounds = 40;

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

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder part of a path ("." when there is none) and the name in it.
struct Place {
    std::string folder;
    std::string name;

    std::string Path() const { return folder == "." ? name : folder + name; }
};

Place PlaceOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Where the file open as fd stands now, as the system names it; nothing when
// that name no longer leads to the file (or there is no /proc).
std::optional<Place> PlaceOfOpenFile(int fd, const struct stat& file)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(self.c_str(), path.data(), path.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    struct stat there;
    if (path.empty() || path.front() != '/' || ::lstat(path.c_str(), &there) != 0 || !SameFile(there, file))
        return std::nullopt;
    return PlaceOf(path);
}

// kRandomLength characters of the alphabet from the system's random source;
// empty when it cannot be read.
std::string SystemRandomPart()
{
    std::uint64_t value = 0;
    ssize_t got;
    do
        got = ::getrandom(&value, sizeof value, 0);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof value))
        return {};
    // 36^10 is below 2^64: each character takes its own part of the value.
    std::string part(kRandomLength, '\0');
    for (char& c : part) {
        c = kRandomAlphabet[value % kRandomAlphabet.size()];
        value /= kRandomAlphabet.size();
    }
    return part;
}

// Gives a fresh temporary name beside place's file to whatever take makes of
// it; take returns false with errno set when it could not, EEXIST for a name
// already there. A name already there that is a leftover of ours for the same
// file (a crash between making it and renaming it) is removed and taken.
// The name taken, or nothing.
template <typename Take>
std::optional<std::string> TakeFreshName(const Place& place, const PictureWriteOptions& options, Take take)
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string random = options.randomPart ? options.randomPart() : SystemRandomPart();
        if (random.empty())
            return std::nullopt;
        std::string path = place.folder;
        if (path.back() != '/')
            path += '/';
        path += '.';
        path += place.name;
        path += kTemporaryMark;
        path += random;
        if (take(path))
            return path;
        if (errno != EEXIST)
            return std::nullopt;
        // Ours: a regular file of this user with no other name. A file of
        // anyone else under such a name is left alone.
        struct stat found;
        if (::lstat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode) && found.st_uid == ::geteuid() &&
            found.st_nlink == 1 && ::unlink(path.c_str()) == 0 && take(path))
            return path;
    }
    return std::nullopt;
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
    Taken,    // the name is taken: look at what has it
    NotHere,  // no new content may take the file's place: write through the name
};

// A new content made beside a file and given the file's name only once
// complete. A named one is removed unless it got there.
class Draft {
public:
    Draft(Place place, const PictureWriteOptions& options) : place_(std::move(place)), options_(options) {}
    ~Draft() { Discard(); }
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    bool Made() const noexcept { return static_cast<bool>(file_); }
    bool Filled() const noexcept { return filled_; }

    // Writes the new content into the draft made.
    bool Fill(const Bytes& bytes)
    {
        filled_ = WriteAll(file_.Get(), bytes);
        return filled_;
    }

    // Makes the empty file in the folder, with mode less the umask; false
    // when no file can be made there (which is not asked again).
    bool Make(mode_t mode)
    {
        filled_ = false;
        if (refused_)
            return false;
        refused_ = !MakeFile(mode);
        return !refused_;
    }

    // Gives the draft the old file's owner and then its mode (a change of
    // owner clears the set-id bits, which the mode puts back). False when the
    // process may not, or the system would not keep them all.
    bool Adopt(const struct stat& old)
    {
        struct stat now;
        if (::fstat(file_.Get(), &now) != 0)
            return false;
        // A re-run over its own pictures: the draft was made with the old
        // file's owner and mode already, and setting them again changes nothing.
        if (Matches(now, old))
            return true;
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
            ::fchown(file_.Get(), old.st_uid, old.st_gid) != 0)
            return false;
        if (::fchmod(file_.Get(), old.st_mode & 07777) != 0 || ::fstat(file_.Get(), &now) != 0)
            return false;
        return Matches(now, old);
    }

    // Gives the complete draft the name path, which it never takes from
    // anything there (a link leading nowhere included): Taken when the name
    // is not free.
    Outcome Create(const std::string& path)
    {
        if (named_.empty()) {
            if (!LinkUnnamed(file_.Get(), path))
                return errno == EEXIST ? Outcome::Taken : Outcome::Failed;
            return file_.Close() ? Outcome::Done : Outcome::Failed;
        }
        // Closed first: a file system that reports a failed write only at the
        // close keeps the name free of it.
        if (!file_.Close())
            return Outcome::Failed;
        if (::link(named_.c_str(), path.c_str()) == 0)
            return Outcome::Done;  // the temporary name goes with the draft
        if (errno != EEXIST) {
            // A file system without hard links (FAT, say): a rename takes
            // the name, so only while nothing has it.
            struct stat there;
            if (::lstat(path.c_str(), &there) != 0) {
                if (errno != ENOENT || ::rename(named_.c_str(), path.c_str()) != 0)
                    return Outcome::Failed;
                named_.clear();
                return Outcome::Done;
            }
        }
        // The name is taken: this closed draft is spent, and a later one is
        // made afresh should the file there be replaced.
        Discard();
        return Outcome::Taken;
    }

    // Puts the complete draft in the place of the file at path, in one step.
    Outcome Replace(const std::string& path)
    {
        if (named_.empty()) {
            // An unnamed file cannot take a name that is taken: it gets a
            // fresh one of its own first.
            const auto named = TakeFreshName(
                place_, options_, [&](const std::string& temporary) { return LinkUnnamed(file_.Get(), temporary); });
            if (!named)
                return Outcome::NotHere;
            named_ = *named;
        }
        if (!file_.Close())
            return Outcome::Failed;
        if (::rename(named_.c_str(), path.c_str()) != 0)
            return Outcome::NotHere;
        named_.clear();
        return Outcome::Done;
    }

private:
    static bool Matches(const struct stat& now, const struct stat& old)
    {
        return now.st_uid == old.st_uid && now.st_gid == old.st_gid && (now.st_mode & 07777) == (old.st_mode & 07777);
    }

    bool MakeFile(mode_t mode)
    {
        if (options_.temporary == PictureTemporary::Unnamed) {
            file_.Reset(::open(place_.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (file_)
                return true;
            // File systems without unnamed files say so in one of these ways.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return false;
        }
        const auto named = TakeFreshName(place_, options_, [&](const std::string& path) {
            file_.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            return static_cast<bool>(file_);
        });
        if (!named)
            return false;
        named_ = *named;
        return true;
    }

    void Discard() noexcept
    {
        file_.Reset(-1);
        filled_ = false;
        if (!named_.empty())
            ::unlink(named_.c_str());
        named_.clear();
    }

    Place place_;
    const PictureWriteOptions& options_;
    Descriptor file_;
    bool filled_ = false;
    bool refused_ = false;  // the folder would take no new file
    std::string named_;     // the draft's own name, made by this call
};

// Opens path as the plain write opens it (without emptying it): links are
// followed by the system under its own rules, and a missing file is created.
// Never blocks, even on a FIFO put there meanwhile.
int OpenAsThePlainWrite(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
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

// Writes bytes over the file open as fd, whose state is old, once all the
// room they need is secured.
Outcome WriteInPlace(Descriptor& file, const struct stat& old, const Bytes& bytes)
{
    if (!SecureSpace(file.Get(), old, bytes.size()))
        return Outcome::Failed;
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Outcome::Failed;
    if (!WriteAll(file.Get(), bytes) || ::ftruncate(file.Get(), static_cast<off_t>(bytes.size())) != 0)
        return Outcome::Failed;
    return file.Close() ? Outcome::Done : Outcome::Failed;
}

// Puts bytes into the regular file open as file, whose state is old and which
// stands at where (when known): replaced by draft, a complete new file in
// where's folder, when it has a single name whose owner and mode the new file
// can take; else written in place.
Outcome WriteFound(Descriptor& file, const struct stat& old, const std::optional<Place>& where, const Bytes& bytes,
                   Draft& draft)
{
    if (where && old.st_nlink == 1) {
        Outcome replaced = Outcome::NotHere;
        if (draft.Made() || draft.Make(S_IRUSR | S_IWUSR)) {  // else a folder that takes nothing new, say
            if (!draft.Filled() && !draft.Fill(bytes))
                return Outcome::Failed;  // a content that cannot be completed leaves the old one alone
            if (draft.Adopt(old))
                replaced = draft.Replace(where->Path());
        }
        if (replaced != Outcome::NotHere)
            return replaced;
    }
    // Further names of the file, an owner or mode that a new file could not
    // take, or a folder where the file cannot be replaced: the file itself
    // gets the new content, as the plain write would give it.
    return WriteInPlace(file, old, bytes);
}

// Puts bytes into the file that the link at path leads to, as the system
// finds it for the plain write.
Outcome WriteThroughLink(const std::string& path, const Bytes& bytes, const PictureWriteOptions& options)
{
    // First a look that opens nothing for writing: only a regular file is
    // ever opened so (a FIFO, a device or a folder is left as it was).
    Descriptor file;
    struct stat found;
    bool created = false;
    const Descriptor look(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (look) {
        if (::fstat(look.Get(), &found) != 0 || !S_ISREG(found.st_mode))
            return Outcome::Failed;
        file.Reset(OpenAsThePlainWrite(path));
        struct stat opened;
        if (!file || ::fstat(file.Get(), &opened) != 0)
            return Outcome::Failed;
        if (!SameFile(opened, found))
            return Outcome::Changed;
    } else {
        // A refusal of the system (a link it does not follow, a loop) fails;
        // a link leading nowhere has the file made where the plain write
        // would make it, and only there.
        if (errno != ENOENT)
            return Outcome::Failed;
        file.Reset(OpenAsThePlainWrite(path));
        if (!file || ::fstat(file.Get(), &found) != 0 || !S_ISREG(found.st_mode))
            return Outcome::Failed;
        created = found.st_size == 0;
    }
    const std::optional<Place> where = PlaceOfOpenFile(file.Get(), found);
    Draft draft(where.value_or(Place{}), options);
    const Outcome outcome = WriteFound(file, found, where, bytes, draft);
    // The file this call made goes again when it did not get the picture.
    struct stat now;
    if (outcome != Outcome::Done && created && where && ::lstat(where->Path().c_str(), &now) == 0 &&
        SameFile(now, found) && now.st_size == 0)
        ::unlink(where->Path().c_str());
    return outcome;
}

// Puts bytes into whatever has the name path, found there by lstat as named.
Outcome WriteOver(const std::string& path, const struct stat& named, const Bytes& bytes, Draft& draft,
                  const PictureWriteOptions& options)
{
    if (S_ISLNK(named.st_mode))
        return WriteThroughLink(path, bytes, options);
    if (!S_ISREG(named.st_mode))
        return Outcome::Failed;  // a folder, FIFO, device or socket is never touched
    // Opening it as the plain write would also tells whether that write
    // would be allowed.
    Descriptor file(OpenAsThePlainWrite(path));
    struct stat found;
    if (!file || ::fstat(file.Get(), &found) != 0)
        return Outcome::Failed;
    if (!SameFile(found, named))
        return Outcome::Changed;
    return WriteFound(file, found, PlaceOf(path), bytes, draft);
}

}  // namespace

std::string_view PictureOfTemporaryName(std::string_view name)
{
    const auto mark = name.rfind(kTemporaryMark);
    if (name.empty() || name.front() != '.' || mark == std::string_view::npos || mark < 2)
        return {};
    const std::string_view random = name.substr(mark + kTemporaryMark.size());
    if (random.size() != kRandomLength || random.find_first_not_of(kRandomAlphabet) != std::string_view::npos)
        return {};
    return name.substr(1, mark - 1);
}

bool IsPictureTemporaryName(std::string_view name)
{
    return !PictureOfTemporaryName(name).empty();
}

bool WritePictureFile(const std::string& path, const Bytes& bytes, const PictureWriteOptions& options)
{
    Draft draft(PlaceOf(path), options);
    // A new picture is the common case: with an unnamed draft, nothing is
    // looked at before it, since giving the draft its name never takes a name
    // already there. A named draft would show under its name meanwhile: it is
    // made only for a name seen free.
    bool looked = false;
    bool presumedFree = options.temporary == PictureTemporary::Unnamed;
    struct stat named;
    for (int round = 0; round < kMaxRounds; ++round) {
        if (!presumedFree) {
            looked = true;
            if (::lstat(path.c_str(), &named) == 0) {
                const Outcome outcome = WriteOver(path, named, bytes, draft, options);
                if (outcome != Outcome::Changed)
                    return outcome == Outcome::Done;
                continue;
            }
            if (errno != ENOENT)
                return false;
        }
        presumedFree = false;
        if (!draft.Made() && !draft.Make(0666)) {
            if (looked)
                return false;  // no new file can be made where the name is free
            continue;          // an earlier file may still take the picture in place
        }
        if (!draft.Filled() && !draft.Fill(bytes))
            return false;  // nothing complete to put anywhere; whatever is there stays
        const Outcome created = draft.Create(path);
        if (created != Outcome::Taken)
            return created == Outcome::Done;
    }
    return false;  // a name that keeps changing
}

bool WritePictureFile(const std::string& path, const Bytes& bytes)
{
    return WritePictureFile(path, bytes, PictureWriteOptions{});
}

}  // namespace orrindale
