// libFuzzer target: the header check that accepts a downloaded body as a JPEG.
#include "BrokenInvariant.h"
#include "PictureChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return orrindale::fuzz::CrashOnBrokenInvariant(orrindale::fuzz::CheckHeaderLoad, data, size);
}
