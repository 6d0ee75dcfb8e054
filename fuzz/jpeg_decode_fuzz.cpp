// libFuzzer target: the preview's full decode of a picture.
#include "BrokenInvariant.h"
#include "PictureChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return orrindale::fuzz::CrashOnBrokenInvariant(orrindale::fuzz::CheckDecode, data, size);
}
