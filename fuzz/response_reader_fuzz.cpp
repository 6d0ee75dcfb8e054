// libFuzzer target: the response reader on its own, fed bytes with no socket.
#include "BrokenInvariant.h"
#include "ReaderChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return orrindale::fuzz::CrashOnBrokenInvariant(orrindale::fuzz::CheckResponseReader, data, size);
}
