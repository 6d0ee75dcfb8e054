#pragma once
// Writing a picture over an existing file, which keeps its inode and every
// name, where no new file can take its place.
#include <sys/stat.h>

#include "Bytes.h"
#include "FileDescriptor.h"
#include "PictureDraftPosix.h"

namespace orrindale {

// Puts bytes into the regular file open as file (for writing, and for reading
// where the process may), whose state is old, once room for all of them is
// certain, and on the disk before it reports Done; else Failed with the old
// bytes kept, or put back and on the disk should a step fail after they
// changed:
// - on a file system that overwrites in place (ext4, tmpfs), fallocate makes
//   the room, and draft is given up first so that its blocks count; the old
//   bytes that the new ones cover are read first;
// - where an overwrite takes new blocks (btrfs, ZFS, or a file sharing blocks
//   with a reflinked copy on XFS), draft (made and filled here when it is not
//   yet) holds the new bytes and the file gets its blocks in one step
//   (FICLONE), which needs no further room; a clone of the file made before
//   keeps its old bytes.
// A file open for writing only gives neither: it keeps its old bytes.
WriteStep WriteInPlace(FileDescriptor& file, const struct stat& old, const Bytes& bytes, Draft& draft);

}  // namespace orrindale
