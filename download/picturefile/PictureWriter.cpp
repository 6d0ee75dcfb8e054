#include "PictureFile.h"

#include <memory>
#include <string>

#include "PictureLeftovers.h"
#include "PictureTemporary.h"

namespace orrindale {

// The same on every system: each system's file says how a picture is
// written (WritePictureFile) and how its leftovers are found and removed.
struct PictureWriter::Parts {
    PictureWriteOptions options;
    PictureLeftovers leftovers;
};

PictureWriter::PictureWriter() : PictureWriter(PictureWriteOptions{})
{}

PictureWriter::PictureWriter(const PictureWriteOptions& options) : parts_(std::make_unique<Parts>())
{
    parts_->options = options;
    parts_->options.leftovers = &parts_->leftovers;
}

PictureWriter::~PictureWriter() = default;

bool PictureWriter::Write(const std::string& path, const Bytes& bytes)
{
    parts_->leftovers.RemoveFor(path);
    return WritePictureFile(path, bytes, parts_->options);
}

}  // namespace orrindale
