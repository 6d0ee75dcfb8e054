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
//             client makes two requests;
// mode bit 1, bit 2: the host pauses at the first, the second break, so the
//             client gets the response in pieces;
// mode bit 3: where a response ends short of what the client waits for, the
//             host stalls instead of closing the connection, and the Fetch is
//             aborted.
// Offsets are taken modulo the length of the bytes plus one. An input shorter
// than the trailer is one response, sent at once.
//
// The rules of HTTP live in the client's Response (its reader and policy);
// this check holds the client over a socket to what a Response says of the
// same bytes fed to it directly. Each Fetch must end as the reader ends the response (the host
// closes the connection where the reader waits for more), the second request
// must go over the first connection exactly when the reader leaves it usable,
// an abort must end the Fetch and every later one without another request, and
// nothing but the client's own failures may escape. Throws BrokenInvariant
// when the client breaks one of these promises, or takes 5 s for a Fetch.
void CheckHttpExchange(std::span<const std::uint8_t> input);

// An input in the layout above: responses (one or two), the offsets at which
// the host pauses, counted over all of their bytes, and whether it stalls.
Bytes EncodeExchange(const std::vector<std::string>& responses, const std::vector<std::size_t>& breaks = {},
                     bool stall = false);

}  // namespace orrindale::fuzz
