#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orrindale {

// What a hostile host can make the client hold in memory, or wait for, while
// it reads one response. The defaults are the client's; tests and fuzzing
// make the sizes small.
struct ResponseLimits {
    std::size_t line = 16384;                         // a status, header or chunk size line, without its line end
    std::size_t headerBlock = 1 << 20;                // all heads' lines together (interim ones too), or a trailer
    std::uint64_t body = 64u << 20;                   // a kept body
    std::size_t reserve = 4u << 20;                   // most a Content-Length may reserve before the bytes arrive
    std::chrono::milliseconds failureBodyWait{2000};  // each wait for a dropped body's data
};

}  // namespace orrindale
