#pragma once
// Writing a picture: what it promises and how it is called. Its drafts, the
// places names lead to and the leftovers of crashes are its own, behind this
// header (PictureTemporary.h says what its tests may choose).
#include <memory>
#include <string>

#include "Bytes.h"

namespace orrindale {

struct PictureWriteOptions;

// The pictures of one run. Write(path, bytes) puts exactly bytes into the
// file at path, as creating (or emptying) the file and writing it would, but
// without ever leaving an earlier picture damaged when the new content cannot
// be completed:
//
// - the name is opened as the plain write opens it: the system follows a
//   symbolic link under every rule it applies to that write (a link that
//   another user planted in a sticky folder stays unfollowed where the system
//   protects such folders), and a link that leads nowhere has its target
//   created where the plain write would create it;
// - a picture only ever goes into a regular file: a name that leads to
//   anything else (a folder, a FIFO, a device, a socket) fails and is left
//   alone, and nothing of the kind is ever opened for writing or in a way
//   that could block;
// - a file that does not exist yet is made complete before it gets its name
//   (with the default mode);
// - an existing file with a single name whose owner and mode the new file
//   can take is replaced by the complete new content in one step;
// - any other existing file is written through its name, once the space for
//   the whole new content is secured: one with further hard links (which all
//   see the new bytes), one whose owner or mode could not be given to a new
//   file, and one in a folder where nothing new can be made (no inode left,
//   say) or that may not take its place; when that space cannot be had, the
//   file keeps its old bytes. Where an overwrite takes new blocks (a
//   copy-on-write file system, or blocks shared with a reflinked copy), the
//   new content is made beside the file first and the file gets its blocks
//   in one step; where that cannot be done, the file keeps its old bytes.
//   Such a write keeps the old bytes it covers to put them back, so a file
//   the process may write but not read is not written this way: it fails
//   and keeps them;
// - the answer is true of the file: written means it holds the whole new
//   content, failed means it holds what it held before (a new picture has
//   no name then). A step that fails once the bytes changed (a write, sync
//   or truncate of the file, a clone) has the old bytes put back first;
//   only a disk that fails again while they are put back leaves neither;
// - an existing file's new content is on the disk before it is reported
//   written (before it takes the file's name, or after it went in place), and
//   old bytes put back are on the disk before "failed" is told. A file
//   replaced by a new one holds its old bytes or the new ones after a power
//   cut, whenever it comes. A file written through its name has no copy of
//   either kept aside on the disk: a power cut in the middle of that write
//   may leave some of its blocks new and the others old, each in its place,
//   under every name alike (a cut before its first byte finds the file as
//   it was, its length too: the room for a longer content does not grow it);
// - a file the process may not write fails and stays as it was, whatever the
//   folder allows.
//
// Nothing is deleted or overwritten but the file the name leads to and the
// temporary files of this program for that same file: a named temporary file
// is made afresh under ".<name>.orrindale-<random>" and never replaces
// anything. Such files that a crash left behind go before their picture is
// written: the writer lists each folder it writes into once (through a link,
// the target's folder too) and removes only what can be nothing but a
// leftover of this user's (PictureLeftovers.h says which).
class PictureWriter {
public:
    PictureWriter();
    // With the choices a test makes (the kind of draft, its names, the
    // system calls).
    explicit PictureWriter(const PictureWriteOptions& options);
    ~PictureWriter();
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // False on failure, and then nothing was changed.
    bool Write(const std::string& path, const Bytes& bytes);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace orrindale
