/*
 * Builds JPEG, PPM and non-JPEG bodies in memory and decodes JPEGs for comparison. The JPEG makers
 * create a Compression, run libjpeg on it inside a function guarded by setjmp, and copy the
 * finished buffer out. A libjpeg error jumps back to that guard, which returns false, and the
 * caller turns this into an exception. Decoding follows the same pattern with Decompression. The
 * pictures depend on size, kind and seed alone, so the same arguments draw the same pixels.
 */
#include "JpegFixtures.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "JpegSupport.h"

namespace orrindale::test {

namespace {

// One libjpeg compressor writing to a buffer that libjpeg allocates.
struct Compression {
    JpegErrorTrap trap;
    jpeg_compress_struct info{};
    // Null and zero tell jpeg_mem_dest to allocate the buffer itself. It is malloc memory that
    // jpeg_destroy_compress leaves alone, hence the separate free in the destructor.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    Bytes row;

    Compression() { info.err = trap.Install(); }
    ~Compression()
    {
        jpeg_destroy_compress(&info);
        std::free(out);
    }
    Compression(const Compression&) = delete;
    Compression& operator=(const Compression&) = delete;

    // Valid once libjpeg has ended the output, since out and size receive their final values then.
    Bytes Result() const { return Bytes(out, out + size); }
};

void Describe(jpeg_compress_struct& info, int width, int height, JpegKind kind, bool fullColour = false)
{
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    switch (kind) {
    case JpegKind::Grayscale:
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegKind::Cmyk:
        info.input_components = 4;
        info.in_color_space = JCS_CMYK;
        break;
    default:
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        break;
    }
    // The defaults are derived from the input colour space set above, and they overwrite quality
    // and sampling, so the adjustments below have to come after this call.
    jpeg_set_defaults(&info);  // CMYK input gives an Adobe-marked CMYK file
    jpeg_set_quality(&info, 90, TRUE);
    // For RGB input the defaults store brightness at twice the colour planes' resolution each way.
    // Factors of 1 make all three planes equal in size (4:4:4).
    if (fullColour)
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    if (kind == JpegKind::Progressive)
        jpeg_simple_progression(&info);
}

// A cheap, well-mixed hash: the textured picture's grain.
std::uint32_t Mix(std::uint32_t x)
{
    // Each step can be undone (a shifted xor, or a multiplication by an odd number modulo 2^32),
    // so different inputs give different results.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

std::uint8_t Clamp(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Writes three samples per pixel, so row must hold width * 3 bytes. At x 100, y 50 in a 460 x 215
// picture with seed 1, tint is 53 and band is (4 + 2 + 1) % 5 * 24 = 48. Red is then 27 + 48 plus
// a noise of -32 to 31, which lands between 43 and 106.
void FillTexturedRow(Bytes& row, int y, int width, int height, int seed)
{
    std::uint8_t* sample = row.data();
    const int tint = (seed * 53) % 128;
    for (int x = 0; x < width; ++x) {
        // One hash serves all three channels: bits 0-5, 8-13 and 16-21 give each its own grain.
        const std::uint32_t grain =
            Mix(static_cast<std::uint32_t>(y * width + x) ^ (static_cast<std::uint32_t>(seed) * 0x9e3779b9U));
        const int band = ((x / 23 + y / 17 + seed) % 5) * 24;
        const int noise = static_cast<int>(grain & 0x3F) - 32;
        *sample++ = Clamp(x * 255 / std::max(width - 1, 1) / 2 + band + noise);
        *sample++ = Clamp(y * 255 / std::max(height - 1, 1) / 2 + tint + static_cast<int>((grain >> 8) & 0x3F) - 32);
        *sample++ = Clamp(tint + band + static_cast<int>((grain >> 16) & 0x3F) - 32);
    }
}

// Writes one, three or four samples per pixel by kind, matching the input_components that Describe
// sets. The grey sum is taken in int and cannot wrap: at 0, 0 with seed 0 it is (0 + 0 + 96) / 3 =
// 32.
void FillRow(Bytes& row, int y, int width, int height, JpegKind kind, int seed)
{
    std::uint8_t* sample = row.data();
    for (int x = 0; x < width; ++x) {
        const auto [r, g, b] = PatternColour(x, y, width, height, seed);
        if (kind == JpegKind::Grayscale) {
            *sample++ = static_cast<std::uint8_t>((r + g + b) / 3);
        } else {
            *sample++ = r;
            *sample++ = g;
            *sample++ = b;
            if (kind == JpegKind::Cmyk)
                *sample++ = 255;  // inverted inks: no black
        }
    }
}

// The setjmp lives here, apart from every object libjpeg's error can leave behind.
bool Compress(Compression& c, int width, int height, JpegKind kind, int seed, bool textured = false,
              bool fullColour = false)
{
    // setjmp returns 0 on the first pass and non-zero when the trap jumps back. The jump runs no
    // destructors, so the row buffer and the compressor belong to the caller's Compression.
    if (setjmp(c.trap.jump) != 0)
        return false;
    jpeg_create_compress(&c.info);
    jpeg_mem_dest(&c.info, &c.out, &c.size);
    Describe(c.info, width, height, kind, fullColour);
    // Has to follow Describe, which sets input_components.
    c.row.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(c.info.input_components));
    jpeg_start_compress(&c.info, TRUE);
    for (int y = 0; y < height; ++y) {
        if (textured)
            FillTexturedRow(c.row, y, width, height, seed);
        else
            FillRow(c.row, y, width, height, kind, seed);
        JSAMPROW row = c.row.data();
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

bool CompressTables(Compression& c)
{
    if (setjmp(c.trap.jump) != 0)
        return false;
    jpeg_create_compress(&c.info);
    jpeg_mem_dest(&c.info, &c.out, &c.size);
    // The size is a placeholder that is not written out: a tables-only stream has no frame header.
    Describe(c.info, 8, 8, JpegKind::Baseline);
    // Ends the output itself, so out and size are set without a jpeg_finish_compress.
    jpeg_write_tables(&c.info);
    return true;
}

// One libjpeg decompressor over a picture in memory, for the reference decode.
struct Decompression {
    JpegErrorTrap trap;
    jpeg_decompress_struct info{};
    WholePicture picture;

    Decompression() { info.err = trap.Install(); }
    ~Decompression() { jpeg_destroy_decompress(&info); }
    Decompression(const Decompression&) = delete;
    Decompression& operator=(const Decompression&) = delete;
};

bool Decompress(Decompression& d, const Bytes& jpeg)
{
    if (setjmp(d.trap.jump) != 0)
        return false;
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // TRUE demands an image, so a stream holding only tables ends in the error trap.
    jpeg_read_header(&d.info, TRUE);
    // Reading the header picks a default output colour space, and starting the decoder fixes it,
    // so the override belongs between the two.
    d.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d.info);
    d.picture.width = static_cast<int>(d.info.output_width);
    d.picture.height = static_cast<int>(d.info.output_height);
    const std::size_t stride = std::size_t{d.info.output_width} * 3;
    d.picture.rgb.resize(stride * d.info.output_height);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
    // row.
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = d.picture.rgb.data() + stride * d.info.output_scanline;
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

[[noreturn]] void Fail(const Compression& c)
{
    throw std::runtime_error("libjpeg could not make a fixture: JPEG error #" + std::to_string(c.trap.code));
}

}  // namespace

std::array<std::uint8_t, 3> PatternColour(int x, int y, int width, int height, int seed)
{
    // Runs from 0 at the first pixel to 255 at the last: x 100 of 460 gives 25500 / 459 = 55. A
    // side of one pixel gives 0 instead of dividing by zero.
    const auto ramp = [](int at, int size) { return static_cast<std::uint8_t>(size > 1 ? at * 255 / (size - 1) : 0); };
    // Blue wraps at 256: seed 3 gives 183 + 96 = 279, kept as 23.
    return {ramp(x, width), ramp(y, height), static_cast<std::uint8_t>((seed * 61 + 96) & 0xFF)};
}

Bytes MakeJpeg(int width, int height, JpegKind kind, int seed)
{
    Compression c;
    if (!Compress(c, width, height, kind, seed))
        Fail(c);
    return c.Result();
}

Bytes MakeTexturedJpeg(int width, int height, JpegKind kind, int seed)
{
    // FillTexturedRow writes three samples per pixel, which would overrun a Grayscale row and
    // leave a CMYK row partly filled.
    if (kind != JpegKind::Baseline && kind != JpegKind::Progressive)
        throw std::invalid_argument("a textured picture is RGB, baseline or progressive");
    Compression c;
    if (!Compress(c, width, height, kind, seed, true))
        Fail(c);
    return c.Result();
}

Bytes MakeClaimingJpeg(int width, int height, JpegKind kind)
{
    if (kind != JpegKind::Baseline && kind != JpegKind::Progressive)
        throw std::invalid_argument("a claiming picture is RGB, baseline or progressive");
    Compression c;
    if (!Compress(c, 16, 16, kind, 7, false, true))
        Fail(c);
    Bytes jpeg = c.Result();
    // The frame header: FF C0 or FF C2, length, precision, height, width.
    for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2)) {
            // Sizes are stored high byte first, so a height of 40000 (0x9C40) becomes 9C 40. The
            // scans stay those of the 16 x 16 picture.
            jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[at + 6] = static_cast<std::uint8_t>(height);
            jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[at + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    throw std::logic_error("MakeClaimingJpeg: no frame header");
}

Bytes TexturedPpm(int width, int height, int seed)
{
    const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes ppm(head.begin(), head.end());
    Bytes row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        FillTexturedRow(row, y, width, height, seed);
        ppm.insert(ppm.end(), row.begin(), row.end());
    }
    return ppm;
}

WholePicture DecodeWhole(const Bytes& jpeg)
{
    Decompression d;
    if (!Decompress(d, jpeg))
        throw std::runtime_error("libjpeg could not decode a reference: JPEG error #" + std::to_string(d.trap.code));
    // A member of a local object is not moved implicitly; without std::move the pixels would be
    // copied.
    return std::move(d.picture);
}

Bytes MakeTablesOnlyJpeg()
{
    Compression c;
    if (!CompressTables(c))
        Fail(c);
    return c.Result();
}

Bytes TruncatedAfterHeader(const Bytes& jpeg)
{
    // Walk the marker segments after SOI; each is FF, the marker, a 2-byte length.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        // The length counts its own two bytes but not the marker's: a segment at 600 with length
        // 12 ends at 614. So at grows by at least 2 each round, and the walk ends.
        const std::size_t end = at + 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
        if (marker == 0xDA)  // start of scan: keep its header, drop the data
            return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(std::min(end, jpeg.size())));
        at = end;
    }
    throw std::invalid_argument("TruncatedAfterHeader: no scan header found");
}

Bytes HtmlPage()
{
    constexpr std::string_view page =
        "<!DOCTYPE html>\n<html><head><title>Not Found</title></head>\n"
        "<body><h1>Not Found</h1><p>The requested picture was not found.</p></body></html>\n";
    // The view leaves out the literal's terminating zero, so the body ends with the newline.
    return Bytes(page.begin(), page.end());
}

Bytes PngSignature()
{
    // A 1 x 1 RGB picture's signature and IHDR chunk, with the chunk's CRC.
    return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,  // signature
            0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,  // length 13, "IHDR"
            0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,  // width 1, height 1
            0x08, 0x02, 0x00, 0x00, 0x00,                    // 8-bit RGB
            0x90, 0x77, 0x53, 0xDE};                         // CRC
}

}  // namespace orrindale::test
