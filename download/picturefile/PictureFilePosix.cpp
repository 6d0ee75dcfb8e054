// The picture file on POSIX systems: how a picture's name is looked at and
// what then writes the picture (the draft of PictureDraftPosix.h, or the write
// in place of PictureInPlacePosix.h). The Windows build has its own file
// with the same functions (PictureFileWindows.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "FileDescriptor.h"
#include "PictureDraftPosix.h"
#include "PictureFile.h"
#include "PictureInPlacePosix.h"
#include "PictureLeftovers.h"
#include "PicturePlace.h"
#include "PictureTemporary.h"

namespace orrindale {

namespace {

// How the file a name leads to is opened for writing: never through a link,
// never blocking (even on a FIFO put there meanwhile), and for reading too
// where the process may, so that a write in place can put the old bytes back.
constexpr int kOpenToWrite = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenToWrite(int folder, const char* name, int flags)
{
    const int fd = ::openat(folder, name, O_RDWR | kOpenToWrite | flags, 0666);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return ::openat(folder, name, O_WRONLY | kOpenToWrite | flags, 0666);
}

// Puts bytes into the regular file open as file, whose state is old and which
// stands at where: replaced by draft, a complete new file beside it, when it
// has a single name whose owner and mode the new file can take; else written
// in place.
WriteStep ReplaceOrWriteInPlace(FileDescriptor& file, const struct stat& old, const Place& where, const Bytes& bytes,
                                Draft& draft)
{
    if (old.st_nlink == 1) {
        WriteStep replaced = WriteStep::NotHere;
        if (draft.Made() || draft.Make(old.st_mode & 0777)) {  // else a folder that takes nothing new, say
            if (!draft.Filled() && !draft.Fill(bytes))
                return WriteStep::Failed;  // a content that cannot be completed leaves the old one alone
            // An empty file loses nothing to a power cut: no sync for it.
            if (draft.Adopt(old))
                replaced = draft.Replace(where.Path(), old.st_size > 0);
        }
        if (replaced != WriteStep::NotHere)
            return replaced;
    }
    // Further names of the file, an owner or mode that a new file could not
    // take, or a folder where the file cannot be replaced: the file itself
    // gets the new content, as the plain write would give it.
    return WriteInPlace(file, old, bytes, draft);
}

// Puts bytes into the file that the link at path leads to, as the system
// finds it for the plain write.
WriteStep WriteThroughLink(const std::string& path, const Bytes& bytes, const PictureWriteOptions& options)
{
    // First a look that opens nothing for writing, under every rule the
    // system applies to following the link; then the file is opened through
    // the folder the links lead to, by a name that is no link, and only if
    // it is the regular file looked at (a FIFO, a device or a folder is left
    // as it was). A link leading nowhere has the file made where the plain
    // write would make it, and only there.
    const FileDescriptor look(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!look && errno != ENOENT)
        return WriteStep::Failed;  // a link the system does not follow, a loop
    const std::optional<Place> where = PlaceLinksLeadTo(path);
    if (!where)
        return WriteStep::Failed;
    // The drafts for the target are made beside it: so are their leftovers.
    if (options.leftovers)
        options.leftovers->RemoveFor(where->Path());
    const FileDescriptor folder(::open(where->Folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return look ? WriteStep::Changed : WriteStep::Failed;
    FileDescriptor file;
    struct stat found;
    if (look) {
        if (::fstat(look.Get(), &found) != 0 || !S_ISREG(found.st_mode))
            return WriteStep::Failed;
        file.Reset(OpenToWrite(folder.Get(), where->name.c_str(), 0));
        struct stat opened;
        if (!file)
            return errno == ENOENT || errno == ELOOP ? WriteStep::Changed : WriteStep::Failed;
        if (::fstat(file.Get(), &opened) != 0)
            return WriteStep::Failed;
        if (!SameFile(opened, found))
            return WriteStep::Changed;
    } else {
        file.Reset(OpenToWrite(folder.Get(), where->name.c_str(), O_CREAT | O_EXCL));
        if (!file)
            return errno == EEXIST ? WriteStep::Changed : WriteStep::Failed;
        if (::fstat(file.Get(), &found) != 0) {
            ::unlinkat(folder.Get(), where->name.c_str(), 0);
            return WriteStep::Failed;
        }
    }
    const bool created = !look;
    Draft draft(*where, options);
    const WriteStep step = ReplaceOrWriteInPlace(file, found, *where, bytes, draft);
    // The file this call made goes again when it did not get the picture.
    struct stat now;
    if (step != WriteStep::Done && created &&
        ::fstatat(folder.Get(), where->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, found))
        ::unlinkat(folder.Get(), where->name.c_str(), 0);
    return step;
}

// Puts bytes into whatever has the name path, found there by lstat as named.
WriteStep WriteOverExisting(const std::string& path, const struct stat& named, const Bytes& bytes, Draft& draft,
                            const PictureWriteOptions& options)
{
    if (S_ISLNK(named.st_mode)) {
        draft.Discard();  // made beside the link, not beside its target; its blocks go back
        return WriteThroughLink(path, bytes, options);
    }
    if (!S_ISREG(named.st_mode))
        return WriteStep::Failed;  // a folder, FIFO, device or socket is never touched
    // Opening it as the plain write would (creating it, should it have gone
    // meanwhile: the next round writes there) also tells whether that write
    // would be allowed.
    FileDescriptor file(OpenToWrite(AT_FDCWD, path.c_str(), O_CREAT));
    struct stat found;
    if (!file)
        return errno == ELOOP ? WriteStep::Changed : WriteStep::Failed;
    if (::fstat(file.Get(), &found) != 0)
        return WriteStep::Failed;
    if (!SameFile(found, named))
        return WriteStep::Changed;
    return ReplaceOrWriteInPlace(file, found, PlaceOf(path), bytes, draft);
}

}  // namespace

bool WritePictureFile(const std::string& path, const Bytes& bytes, const PictureWriteOptions& options)
{
    Draft draft(PlaceOf(path), options);
    // A new picture is the common case: with an unnamed draft, nothing is
    // looked at before it, since giving the draft its name never takes a name
    // already there. A named draft would show under its name meanwhile: it is
    // made only once the name was seen free, or with the mode of the file it
    // replaces.
    bool presumedFree = true;
    for (int round = 0; round < kMostLinksFollowed; ++round) {
        if (!presumedFree) {
            struct stat named;
            if (::lstat(path.c_str(), &named) == 0) {
                const WriteStep step = WriteOverExisting(path, named, bytes, draft, options);
                if (step != WriteStep::Changed)
                    return step == WriteStep::Done;
                continue;
            }
            if (errno != ENOENT)
                return false;
        }
        const bool made = draft.Made() || (presumedFree ? draft.MakeUnnamed(0666) : draft.Make(0666));
        if (!made) {
            if (!presumedFree)
                return false;  // no new file can be made where the name is free
            presumedFree = false;
            continue;  // no unnamed draft here, or an earlier file may still take the picture in place
        }
        presumedFree = false;
        if (!draft.Filled() && !draft.Fill(bytes))
            return false;  // nothing complete to put anywhere; whatever is there stays
        const WriteStep created = draft.Create(path);
        if (created != WriteStep::Taken)
            return created == WriteStep::Done;
    }
    return false;  // a name that keeps changing
}

}  // namespace orrindale
