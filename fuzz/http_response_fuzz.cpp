// libFuzzer target: the HTTP client's handling of whatever a host sends.
#include <cstdio>
#include <cstdlib>

#include "HttpExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        orrindale::fuzz::CheckHttpExchange({data, size});
    } catch (const orrindale::fuzz::BrokenInvariant& broken) {
        std::fprintf(stderr, "broken invariant: %s\n", broken.what());
        std::abort();
    }
    return 0;
}
