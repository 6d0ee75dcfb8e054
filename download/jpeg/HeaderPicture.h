#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "Bytes.h"
#include "Failures.h"

namespace orrindale {

// One downloaded header picture: its bytes exactly as received and what its
// JPEG header says. Copies share the bytes, so the preview can keep the picture
// it was shown while the run loads the next one. A run writes its bytes with
// its PictureWriter (PictureFile.h).
class HeaderPicture {
public:
    // Takes the body as the picture's data. A non-empty body must start with a
    // readable JPEG header holding an image, or EJPEG is thrown (and the picture
    // is left as it was). An empty body gives an empty picture.
    void Load(Bytes body);

    const Bytes& Data() const noexcept;
    bool Empty() const noexcept { return Data().empty(); }
    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    bool Grayscale() const noexcept { return grayscale_; }
    bool Progressive() const noexcept { return progressive_; }

private:
    std::shared_ptr<const Bytes> data_;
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
