#include "JpegDecode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "Bytes.h"
#include "JpegMemoryBudget.h"
#include "JpegSupport.h"

namespace orrindale {

namespace {

using Clock = std::chrono::steady_clock;

// Columns decoded past the box's right edge: the colour planes of a
// subsampled picture are smoothed across their neighbours, so the box's last
// column needs the one after it to come out as in a decode of the whole width.
constexpr int kColumnsBeyond = 16;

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

// The scan to show once reading stopped: the one being read when it is
// complete, else the one before it, whose rows all arrived (the first scan
// is read further only for the rows that show).
int ScanToShow(j_decompress_ptr info)
{
    const bool scanComplete = jpeg_input_complete(info) || info->input_iMCU_row >= info->total_iMCU_rows;
    return scanComplete ? info->input_scan_number : std::max(info->input_scan_number - 1, 1);
}

// A picture of several scans is read into libjpeg's whole-image buffer scan
// by scan, which must happen before any row comes out; reading stops at
// `until`, and what arrived by then is what shows.
void ReadScans(j_decompress_ptr info, Clock::time_point until)
{
    while (!jpeg_input_complete(info) && Clock::now() < until) {
        const int read = jpeg_consume_input(info);
        if (read == JPEG_SUSPENDED || read == JPEG_REACHED_EOI)
            break;
    }
    jpeg_start_output(info, ScanToShow(info));
}

// Decodes into picture, which is sized once libjpeg has all its buffers: a
// picture that does not fit in them is left empty, while the rows libjpeg did
// not reach, when it gives up later, stay black.
void Decode(JpegDecompressor& jpeg, JpegMemoryBudget& budget, const DecodeBounds& bounds, Clock::time_point start,
            DecodedPicture& picture, Bytes& row)
{
    if (setjmp(jpeg.ErrorJump()) != 0)
        return;
    jpeg.Open();
    j_decompress_ptr info = jpeg.Info();
    budget.Attach(info);
    jpeg_read_header(info, TRUE);

    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // A single scan comes out row by row from the data as it is read; several
    // need the whole picture's coefficients first, read scan by scan.
    info->buffered_image = jpeg_has_multiple_scans(info);
    jpeg_start_decompress(info);  // every large buffer of libjpeg's is asked for here
    const int width = static_cast<int>(std::min<JDIMENSION>(info->output_width, static_cast<JDIMENSION>(bounds.width)));
    const int height =
        static_cast<int>(std::min<JDIMENSION>(info->output_height, static_cast<JDIMENSION>(bounds.height)));
    if (width <= 0 || height <= 0)
        return;
    picture.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    picture.width = width;
    picture.height = height;

    if (info->buffered_image)
        ReadScans(info, start + bounds.time * 3 / 4);
    // Only the columns that show are made (libjpeg widens them to its blocks).
    JDIMENSION left = 0;
    JDIMENSION columns = std::min<JDIMENSION>(info->output_width, static_cast<JDIMENSION>(width + kColumnsBeyond));
    jpeg_crop_scanline(info, &left, &columns);
    row.resize(static_cast<std::size_t>(info->output_width) * (cmyk ? 4 : 3));

    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    const Clock::time_point until = start + bounds.time;
    while (info->output_scanline < static_cast<JDIMENSION>(height)) {
        std::uint8_t* out = picture.rgb.data() + info->output_scanline * stride;
        JSAMPROW rows = row.data();
        if (jpeg_read_scanlines(info, &rows, 1) != 1)
            return;
        if (cmyk)
            CmykToRgb(row.data(), out, static_cast<std::size_t>(width), info->saw_Adobe_marker);
        else
            std::memcpy(out, row.data(), stride);
        if (Clock::now() >= until)
            return;
    }
    // The rows below the box, and the end of the file, hold nothing to show;
    // the decompressor is destroyed without reading them.
}

}  // namespace

DecodedPicture DecodeJpeg(std::span<const std::uint8_t> jpeg, const DecodeBounds& bounds)
{
    const Clock::time_point start = Clock::now();
    DecodedPicture picture;
    if (jpeg.empty() || bounds.width <= 0 || bounds.height <= 0)
        return picture;
    // The decode's own buffers at their largest (the result and one CMYK row)
    // come off the memory libjpeg may take.
    const std::size_t own = static_cast<std::size_t>(bounds.width) * static_cast<std::size_t>(bounds.height) * 3 +
                            (static_cast<std::size_t>(bounds.width) + kColumnsBeyond + 32) * 4;
    if (own >= bounds.memory)
        return picture;
    try {
        Bytes row;
        JpegMemoryBudget budget(bounds.memory - own);
        JpegDecompressor decompressor(jpeg);
        Decode(decompressor, budget, bounds, start, picture, row);
        if (JpegMemoryBudget::OutOfMemory(decompressor.ErrorCode()))
            return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    return picture;
}

}  // namespace orrindale
