#pragma once
// What the picture writer keeps to itself: where it keeps a new content until
// it is complete, and the names of its temporary files. For the writer, the
// removal of its leftovers and their tests; the program calls
// WritePictureFile(path, bytes) of PictureFile.h.
#include <functional>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace orrindale {

// Where a new content waits until it is complete: a file without a name
// (O_TMPFILE) where the folder's file system has them, else a name of the
// program's own beside the picture.
enum class PictureTemporary { Unnamed, Named };

struct PictureWriteOptions {
    PictureTemporary temporary = PictureTemporary::Unnamed;
    // The random part of each temporary name; when empty, drawn from the
    // system's random source. Tests give their own to meet a name on purpose.
    std::function<std::string()> randomPart;
};

// WritePictureFile of PictureFile.h, with the choices it makes for itself.
bool WritePictureFile(const std::string& path, const Bytes& bytes, const PictureWriteOptions& options);

// True for a name that WritePictureFile gives its temporary files.
bool IsPictureTemporaryName(std::string_view name);

// The name of the picture that such a temporary name belongs to ("240.jpg"
// for ".240.jpg.orrindale-" and its random part); empty for any other name.
std::string_view PictureOfTemporaryName(std::string_view name);

}  // namespace orrindale
