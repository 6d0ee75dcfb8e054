// libFuzzer target: the preview's full decode of a picture.
#include <cstdio>
#include <cstdlib>

#include "PictureChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        orrindale::fuzz::CheckDecode({data, size});
    } catch (const orrindale::fuzz::BrokenInvariant& broken) {
        std::fprintf(stderr, "broken invariant: %s\n", broken.what());
        std::abort();
    }
    return 0;
}
