#pragma once
#include <string>

#include "Bytes.h"

namespace orrindale {

// Puts exactly bytes into the file at path, as creating (or emptying) the file
// and writing it would, but without ever leaving an earlier file damaged when
// the new content cannot be completed:
//
// - a file that does not exist yet is created (with the default mode);
// - a symbolic link is followed: the file it leads to gets the bytes, and a
//   link that leads nowhere has its target created;
// - an existing file is replaced through ".<name>.part" beside it, which then
//   takes the old file's permissions (and owner, where the process may); a
//   leftover of that name from an interrupted write is removed first;
// - a file the process may not write fails and stays as it was, whatever the
//   folder allows;
// - a writable file in a folder where nothing new can be made is written in
//   place, as there is no way to keep the old content aside.
//
// False on failure. A folder of that name is never touched.
bool WritePictureFile(const std::string& path, const Bytes& bytes);

// The temporary name WritePictureFile uses for path: ".<name>.part" beside it.
std::string PartPathFor(const std::string& path);

}  // namespace orrindale
