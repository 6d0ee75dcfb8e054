#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace orrindale::fuzz {

// The response reader's promises, for one input:
//
//   byte 0     how to read: bit 7 with the client's bounds (else with small
//              ones that short inputs reach), bit 6 partly straight into the
//              body, bits 0-5 in pieces of which sizes (one by one among them)
//   byte 1...  what the host sends, then closes
//
// The reader reads the same response whether it gets the bytes at once, in
// pieces or partly straight into the body; it holds no more than
// its bounds, always asks for bytes that make progress, and a success is a
// 2xx. Where Boost.Beast's own parser reads the input as a complete response
// too, both see the same status, Location and, where the framing leaves no
// room for judgement, the same body and the same end of the message.
// Throws BrokenInvariant when a promise is broken.
void CheckResponseReader(std::span<const std::uint8_t> input);

}  // namespace orrindale::fuzz
