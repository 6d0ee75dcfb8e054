#pragma once
#include <sys/resource.h>

namespace orrindale::bench {

// User + system CPU seconds of the whole process (RUSAGE_SELF) or of the
// calling thread (RUSAGE_THREAD), as the kernel counts them for every column.
inline double CpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace orrindale::bench
