#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "BrokenInvariant.h"
#include "Bytes.h"

namespace orrindale::fuzz {

// The HTTP client against a host that sends whatever an input says.
//
// An input is the bytes the host sends, then a trailer of 7 control bytes:
//   [mode] [boundary: 2 bytes] [break: 2 bytes] [break: 2 bytes]   (little-endian)
// mode bit 0: the bytes hold two responses, split at the boundary, and the
//             client makes two requests (the second one over the kept-alive
//             connection when the first response leaves it usable);
// mode bit 1, bit 2: the host pauses at the first, the second break, so the
//             client gets the response in pieces.
// Offsets are taken modulo the length of the bytes plus one. An input shorter
// than the trailer is one response, sent at once.
//
// The requests go to a fresh client over loopback; each outcome is sorted into
// body, status failure or failure below HTTP and checked against what the
// response says, read by rules of the check's own: the status, the redirect,
// the framing and the bounds. Throws BrokenInvariant when the client breaks a
// promise: another outcome, another body, another exception, a hang, a retry.
void CheckHttpExchange(std::span<const std::uint8_t> input);

// An input in the layout above: responses (one or two) and the offsets at
// which the host pauses, counted over all of their bytes.
Bytes EncodeExchange(const std::vector<std::string>& responses, const std::vector<std::size_t>& breaks = {});

}  // namespace orrindale::fuzz
