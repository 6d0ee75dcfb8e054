#pragma once
#include <cstdint>
#include <vector>

namespace orrindale {

// A growable in-memory byte buffer: the run's body buffer and a picture's data.
using Bytes = std::vector<std::uint8_t>;

}  // namespace orrindale
