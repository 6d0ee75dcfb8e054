#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace orrindale {

// A picture decoded to 24-bit RGB, rows top to bottom, 3 bytes a pixel, no padding.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Decodes a JPEG at full size for the preview. Data that is corrupt after a good
// header yields the rows that decoded (the rest left black); data whose header
// cannot be read yields an empty picture. Never throws for bad data.
DecodedPicture DecodeJpeg(std::span<const std::uint8_t> jpeg);

}  // namespace orrindale
