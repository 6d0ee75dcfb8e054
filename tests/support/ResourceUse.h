#pragma once
#include <cstddef>

namespace orrindale::test {

// What the process holds, for the tests that bound it.

// True in a build with AddressSanitizer, where memory figures run larger.
bool UnderAddressSanitizer();

// Starts a new peak of resident memory; false when the kernel does not allow it.
bool ResetPeakRss();
// Highest resident memory since the process began or the last ResetPeakRss.
std::size_t PeakRssBytes();

// Bytes allocated with malloc/new and not yet freed (the sanitizer's own count
// under ASan, glibc's main arena otherwise: the calling thread's allocations).
std::size_t HeapInUseBytes();

// File descriptors open in the process.
std::size_t OpenFileCount();

}  // namespace orrindale::test
