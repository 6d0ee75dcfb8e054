/*
 * Reads the process's own memory and descriptor figures from /proc and the allocator, afresh on
 * every call. A peak is measured by calling ResetPeakRss, running the work, then reading
 * PeakRssBytes.
 */
#include "ResourceUse.h"

#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define ORRINDALE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORRINDALE_ASAN 1
#endif
#endif

#ifdef ORRINDALE_ASAN
// From the sanitizer runtime (its header does not come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace orrindale::test {

bool UnderAddressSanitizer()
{
#ifdef ORRINDALE_ASAN
    return true;
#else
    return false;
#endif
}

bool ResetPeakRss()
{
    // "5" resets the peak resident set size (VmHWM) to the current one.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The write reaches the kernel only here; without the flush a refusal would not yet show in
    // the stream's state.
    clear.flush();
    return static_cast<bool>(clear);
}

// Finds the VmHWM line, whose figure is in kB: 2048 gives 2097152 bytes. Without that line the
// answer is 0.
std::size_t PeakRssBytes()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmHWM:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    return 0;
}

std::size_t HeapInUseBytes()
{
#ifdef ORRINDALE_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // uordblks leaves out large blocks that glibc maps on their own; hblkhd holds those.
    return info.uordblks + info.hblkhd;
#endif
}

std::size_t OpenFileCount()
{
    std::size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

}  // namespace orrindale::test
