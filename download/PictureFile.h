#pragma once
#include <string>
#include <string_view>

#include "Bytes.h"

namespace orrindale {

// Where WritePictureFile keeps a new content until it is complete: a file
// without a name (O_TMPFILE) where the folder's file system has them, else a
// name of the program's own beside the picture. Tests choose the second.
enum class PictureTemporary { Unnamed, Named };

// Puts exactly bytes into the file at path, as creating (or emptying) the file
// and writing it would, but without ever leaving an earlier picture damaged
// when the new content cannot be completed:
//
// - a picture only ever goes into a regular file: a name that leads to
//   anything else (a folder, a FIFO, a device, a socket) fails and is left
//   alone, and nothing of the kind is ever opened in a way that could block;
// - a symbolic link is followed: the file it leads to gets the bytes, and a
//   link that leads nowhere has its target created;
// - a file that does not exist yet is made complete before it gets its name
//   (with the default mode);
// - an existing file with a single name whose owner and mode the new file
//   can take is replaced by the complete new content in one step;
// - any other existing file is written through its name: one with further
//   hard links (which all see the new bytes), one whose owner or mode could
//   not be given to a new file, and one in a folder where nothing new can be
//   made or that may not take its place;
// - a file the process may not write fails and stays as it was, whatever the
//   folder allows.
//
// Nothing is deleted or overwritten but the file at path itself and the
// temporary file this call made: a named temporary file is made afresh under
// ".<name>.orrindale-<random>" and never replaces anything.
// False on failure.
bool WritePictureFile(const std::string& path, const Bytes& bytes,
                      PictureTemporary temporary = PictureTemporary::Unnamed);

// True for a name that WritePictureFile gives its temporary files.
bool IsPictureTemporaryName(std::string_view name);

}  // namespace orrindale
