#include "JpegDecode.h"

#include <cstddef>
#include <new>

#include "Bytes.h"
#include "JpegSupport.h"

namespace orrindale {

namespace {

// A header may claim up to 65500 x 65500 pixels; past 64 Mpixel (192 MiB of
// RGB) a picture from the network is not worth the memory.
constexpr std::uint64_t kMaxPixels = std::uint64_t{64} << 20;

// libjpeg-turbo cannot turn CMYK into RGB itself. Adobe's writers store the
// inks inverted, which the Adobe marker tells.
void CmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t width, bool inverted)
{
    for (std::size_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int channel = 0; channel < 3; ++channel) {
            const unsigned ink = inverted ? cmyk[channel] : 255u - cmyk[channel];
            rgb[channel] = static_cast<std::uint8_t>((ink * k + 127) / 255);
        }
    }
}

// Decodes into picture, which is sized as soon as the header has been read:
// when libjpeg gives up later, the rows it did not reach stay black.
void Decode(JpegDecompressor& jpeg, DecodedPicture& picture, Bytes& cmykRow)
{
    if (setjmp(jpeg.ErrorJump()) != 0)
        return;
    jpeg.Open();
    j_decompress_ptr info = jpeg.Info();
    jpeg_read_header(info, TRUE);

    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_calc_output_dimensions(info);
    const std::uint64_t pixels = std::uint64_t{info->output_width} * info->output_height;
    if (pixels == 0 || pixels > kMaxPixels)
        return;
    const std::size_t width = info->output_width;
    const std::size_t stride = width * 3;
    picture.rgb.assign(static_cast<std::size_t>(pixels) * 3, 0);
    picture.width = static_cast<int>(info->output_width);
    picture.height = static_cast<int>(info->output_height);
    if (cmyk)
        cmykRow.resize(width * 4);

    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        std::uint8_t* out = picture.rgb.data() + info->output_scanline * stride;
        JSAMPROW row = cmyk ? cmykRow.data() : out;
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            return;
        if (cmyk)
            CmykToRgb(cmykRow.data(), out, width, info->saw_Adobe_marker);
    }
    // The rest of the file (up to its end marker) holds nothing to show, so
    // jpeg_finish_decompress is left out; the decompressor is destroyed anyway.
}

}  // namespace

DecodedPicture DecodeJpeg(std::span<const std::uint8_t> jpeg)
{
    DecodedPicture picture;
    if (jpeg.empty())
        return picture;
    try {
        Bytes cmykRow;
        JpegDecompressor decompressor(jpeg);
        Decode(decompressor, picture, cmykRow);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return picture;
}

}  // namespace orrindale
