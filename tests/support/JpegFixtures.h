#pragma once
#include <array>
#include <cstdint>

#include "Bytes.h"

namespace orrindale::test {

// Pictures made at test time with libjpeg, so no binary fixture lives in the repo.
// Cmyk is written the way Adobe's programs write it (inverted, with an Adobe marker).
enum class JpegKind { Baseline, Progressive, Grayscale, Cmyk };

// The colour pattern's pixel at x, y: red grows to the right, green downwards,
// blue is constant and depends on seed. A Grayscale picture holds (r + g + b) / 3.
std::array<std::uint8_t, 3> PatternColour(int x, int y, int width, int height, int seed = 0);

// A real JPEG of the given size holding the colour pattern.
Bytes MakeJpeg(int width, int height, JpegKind kind = JpegKind::Baseline, int seed = 0);

// A photo-like JPEG (RGB, baseline or progressive): broad colour bands under a
// fine grain that the compressor cannot squeeze away, so it weighs what the
// store's pictures weigh (tens of kilobytes at 460 x 215); differs by seed.
Bytes MakeTexturedJpeg(int width, int height, JpegKind kind = JpegKind::Baseline, int seed = 0);

// A small JPEG whose frame header claims width x height (up to 65535 each):
// a real 16 x 16 picture's scans, colour planes at full resolution (4:4:4),
// under a header that promises far more, as a decompression bomb is made.
// Progressive or Baseline.
Bytes MakeClaimingJpeg(int width, int height, JpegKind kind = JpegKind::Progressive);

// The photo-like picture of MakeTexturedJpeg as a binary PPM file ("P6"),
// for the JPEG tools to compress.
Bytes TexturedPpm(int width, int height, int seed = 0);

// The whole picture decoded by libjpeg with nothing cut or bounded, as RGB
// rows: the reference a bounded decode is held against. Grayscale or colour
// (not CMYK); throws when libjpeg gives up.
struct WholePicture {
    int width = 0;
    int height = 0;
    Bytes rgb;
};
WholePicture DecodeWhole(const Bytes& jpeg);

// An abbreviated JPEG holding only tables (no image).
Bytes MakeTablesOnlyJpeg();

// The first bytes of jpeg, up to and including its first scan header: the
// header reads, the picture data is missing.
Bytes TruncatedAfterHeader(const Bytes& jpeg);

// Bodies that are not JPEGs.
Bytes HtmlPage();
Bytes PngSignature();  // a PNG file's signature and IHDR chunk

}  // namespace orrindale::test
