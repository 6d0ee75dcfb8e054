#include "PictureChecks.h"

#include <cstdio>  // jerror.h's table is plain C
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <string>

#include "HeaderPicture.h"
#include "JpegDecode.h"

namespace orrindale::fuzz {

namespace {

// Past this size a decode costs the fuzzer more time than it brings: the work
// per row is the same for any width, and the size bound of the decoder itself
// has a test of its own. libjpeg-turbo's own fuzz targets draw the line here too.
constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{1} << 20;

// A picture loaded before each check: a failed Load must leave it as it was.
const Bytes& EarlierBody()
{
    // A grey 8 x 8 baseline JPEG, made once with libjpeg and kept as bytes so
    // the checks need no encoder.
    static const Bytes body = {
        0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
        0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10, 0x0E, 0x0D, 0x0E, 0x12,
        0x11, 0x10, 0x13, 0x18, 0x28, 0x1A, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23, 0x25, 0x1D, 0x28, 0x3A, 0x33, 0x3D,
        0x3C, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5C, 0x4E, 0x40, 0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6D, 0x51,
        0x57, 0x5F, 0x62, 0x67, 0x68, 0x67, 0x3E, 0x4D, 0x71, 0x79, 0x70, 0x64, 0x78, 0x5C, 0x65, 0x67, 0x63, 0xFF,
        0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC4,
        0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x3F, 0xFF, 0xD9};
    return body;
}

[[noreturn]] void Broken(const std::string& what)
{
    throw BrokenInvariant(what);
}

}  // namespace

void CheckHeaderLoad(std::span<const std::uint8_t> input)
{
    HeaderPicture picture;
    picture.Load(EarlierBody());
    const int earlierWidth = picture.Width();
    const Bytes body(input.begin(), input.end());
    try {
        picture.Load(body);
    } catch (const EJPEG& failure) {
        if (failure.Code() <= 0 || failure.Code() >= JMSG_LASTMSGCODE)
            Broken("EJPEG with a code that is none of libjpeg's: " + std::to_string(failure.Code()));
        if (failure.what() != "JPEG error #" + std::to_string(failure.Code()))
            Broken(std::string("EJPEG says \"") + failure.what() + "\"");
        if (picture.Data() != EarlierBody() || picture.Width() != earlierWidth)
            Broken("a failed Load changed the picture");
        return;
    }
    if (picture.Data() != body)
        Broken("the picture does not hold the body's bytes");
    if (body.empty() ? picture.Width() != 0 || picture.Height() != 0 : picture.Width() <= 0 || picture.Height() <= 0)
        Broken("a loaded picture of " + std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()));
}

void CheckDecode(std::span<const std::uint8_t> input)
{
    HeaderPicture header;
    bool loaded = true;
    try {
        header.Load(Bytes(input.begin(), input.end()));
    } catch (const EJPEG&) {
        loaded = false;
    }
    if (loaded && std::uint64_t(header.Width()) * std::uint64_t(header.Height()) > kMaxDecodedPixels)
        return;

    const DecodedPicture decoded = DecodeJpeg(input);
    if (decoded.width < 0 || decoded.height < 0 ||
        decoded.rgb.size() != std::size_t(decoded.width) * std::size_t(decoded.height) * 3)
        Broken("a decoded picture of " + std::to_string(decoded.width) + " x " + std::to_string(decoded.height) +
               " holds " + std::to_string(decoded.rgb.size()) + " bytes");
    const bool empty = decoded.width == 0 || decoded.height == 0;
    if (!loaded || input.empty()) {
        if (!empty)
            Broken("a picture was decoded from data whose header does not load");
        return;
    }
    // A picture whose decode would take more memory than the bounds allow
    // gives nothing; any other the part of it that the box shows.
    const DecodeBounds bounds;
    if (!empty && (decoded.width != std::min(header.Width(), bounds.width) ||
                   decoded.height != std::min(header.Height(), bounds.height)))
        Broken("decoded " + std::to_string(decoded.width) + " x " + std::to_string(decoded.height) +
               " where the header says " + std::to_string(header.Width()) + " x " + std::to_string(header.Height()));
}

}  // namespace orrindale::fuzz
