#pragma once
#include <cstdint>

#include "Bytes.h"

namespace orrindale::test {

// Pictures made at test time with libjpeg, so no binary fixture lives in the repo.
enum class JpegKind { Baseline, Progressive, Grayscale };

// A real JPEG of the given size holding a colour pattern that depends on seed.
Bytes MakeJpeg(int width, int height, JpegKind kind = JpegKind::Baseline, int seed = 0);

// An abbreviated JPEG holding only tables (no image).
Bytes MakeTablesOnlyJpeg();

// The first bytes of jpeg, up to and including its first scan header: the
// header reads, the picture data is missing.
Bytes TruncatedAfterHeader(const Bytes& jpeg);

// Bodies that are not JPEGs.
Bytes HtmlPage();
Bytes PngSignature();  // a PNG file's signature and IHDR chunk

}  // namespace orrindale::test
