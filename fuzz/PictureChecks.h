#pragma once
#include <cstdint>
#include <span>

#include "BrokenInvariant.h"

namespace orrindale::fuzz {

// HeaderPicture::Load on arbitrary bytes: it succeeds with a picture of at
// least 1 x 1 pixels holding exactly those bytes, or throws EJPEG with one of
// libjpeg's message codes and leaves the picture it had. Throws BrokenInvariant
// otherwise (any other exception passes through).
void CheckHeaderLoad(std::span<const std::uint8_t> input);

// DecodeJpeg on arbitrary bytes: it returns a picture whose pixels fill its
// size exactly, of the size that Load reads from the same header cut to the
// preview's box, or nothing (always when Load fails). Throws BrokenInvariant
// otherwise.
void CheckDecode(std::span<const std::uint8_t> input);

}  // namespace orrindale::fuzz
