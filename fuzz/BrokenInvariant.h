#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>

namespace orrindale::fuzz {

// An input made the code under test break one of its promises. The fuzz
// targets turn it into a crash, so libFuzzer keeps the input; the regression
// tests turn it into a failed test.
class BrokenInvariant : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// What every fuzz target does with an input: runs its check and crashes on a
// broken promise, saying which.
inline int CrashOnBrokenInvariant(void (*check)(std::span<const std::uint8_t>), const std::uint8_t* data,
                                  std::size_t size)
{
    try {
        check({data, size});
    } catch (const BrokenInvariant& broken) {
        std::fprintf(stderr, "broken invariant: %s\n", broken.what());
        std::abort();
    }
    return 0;
}

}  // namespace orrindale::fuzz
