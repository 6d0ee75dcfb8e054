// libFuzzer target: the response reader on its own, fed bytes with no socket.
#include <cstdio>
#include <cstdlib>

#include "BrokenInvariant.h"
#include "ReaderChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        orrindale::fuzz::CheckResponseReader({data, size});
    } catch (const orrindale::fuzz::BrokenInvariant& broken) {
        std::fprintf(stderr, "broken invariant: %s\n", broken.what());
        std::abort();
    }
    return 0;
}
