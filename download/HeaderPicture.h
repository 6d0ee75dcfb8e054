#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "Bytes.h"
#include "Failures.h"
#include "PictureLeftovers.h"

namespace orrindale {

// One downloaded header picture: its bytes exactly as received and what its
// JPEG header says. Copies share the bytes, so the preview can keep the picture
// it was shown while the run loads the next one; they also share the record of
// the temporary files that earlier runs left in the folders written into.
class HeaderPicture {
public:
    // Takes the body as the picture's data. A non-empty body must start with a
    // readable JPEG header holding an image, or EJPEG is thrown (and the picture
    // is left as it was). An empty body gives an empty picture.
    void Load(Bytes body);

    // Puts exactly the picture's bytes into the file at path, as creating or
    // emptying it and writing would (through a link to its target, failing on
    // a read-only file or a name that is no regular file), yet where it can,
    // an existing file is replaced only once the new content is complete
    // (WritePictureFile says how). First, the temporary files of this
    // picture that a crash of an earlier run left there go (PictureLeftovers
    // says which; the folder is listed for them at its first picture). False
    // on failure.
    bool Write(const std::string& path) const;

    const Bytes& Data() const noexcept;
    bool Empty() const noexcept { return Data().empty(); }
    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    bool Grayscale() const noexcept { return grayscale_; }
    bool Progressive() const noexcept { return progressive_; }

private:
    std::shared_ptr<const Bytes> data_;
    std::shared_ptr<PictureLeftovers> leftovers_ = std::make_shared<PictureLeftovers>();
    int width_ = 0;
    int height_ = 0;
    bool grayscale_ = false;
    bool progressive_ = false;
};

// True when path names a file (a folder of that name does not count).
bool Exists(const std::string& path);

// "<folder>/<appid>.jpg" ("<folder>\<appid>.jpg" on Windows): the folder
// text verbatim, one separator, the appid. The text is UTF-8.
std::string PicturePath(const std::string& folder, std::int32_t appid);

}  // namespace orrindale
