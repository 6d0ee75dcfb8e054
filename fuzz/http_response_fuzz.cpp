// libFuzzer target: the HTTP client's handling of whatever a host sends.
#include "BrokenInvariant.h"
#include "HttpExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return orrindale::fuzz::CrashOnBrokenInvariant(orrindale::fuzz::CheckHttpExchange, data, size);
}
