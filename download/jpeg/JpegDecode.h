#pragma once
#include <chrono>
#include <cstddef>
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

// What a decode produces and what it may spend: the part of the picture from
// its top-left corner that a box of width x height shows, the memory of the
// whole decode (libjpeg's buffers and the result together) and the time.
// A header may claim 65500 x 65500 pixels in a few hundred bytes; the bounds
// keep such a picture from taking the memory or the thread that decodes it.
struct DecodeBounds {
    int width = 460;
    int height = 215;
    std::size_t memory = std::size_t{32} << 20;
    // A picture of several scans (progressive) is read scan by scan for at
    // most three quarters of this time, and then shown as far as its scans
    // arrived; rows stop being made once it has all passed.
    std::chrono::steady_clock::duration time = std::chrono::milliseconds(40);
};

// Decodes the part of a JPEG that bounds asks for. The picture's size is its
// own, cut to the bounds. Data that is corrupt after a good header yields the
// rows that decoded (the rest left black); data whose header cannot be read,
// or a picture whose decode would take more memory than the bounds allow,
// yields an empty picture. Never throws for bad data.
DecodedPicture DecodeJpeg(std::span<const std::uint8_t> jpeg, const DecodeBounds& bounds = {});

}  // namespace orrindale
