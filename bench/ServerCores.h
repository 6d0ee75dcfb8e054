#pragma once
#include <sched.h>

#include <cstdlib>
#include <string>

namespace orrindale::bench {

// Where the machine has two cores or more, bench/run.sh gives the server's
// side a core of its own, as a remote host would have: it starts the
// benchmark on the other cores, so that everything of the user's side (the
// program, the baseline build, wrk, curl, wget, the X server, the saving
// alone) runs there, and names the server's cores in
// ORRINDALE_BENCH_SERVER_CPUS (a comma-separated list). While a ServerCores
// lives, the calling thread runs on those cores, and so do the processes and
// threads it starts meanwhile (nginx, the delaying proxy's). Without the
// variable it changes nothing.
class ServerCores {
public:
    ServerCores()
    {
        const char* list = std::getenv("ORRINDALE_BENCH_SERVER_CPUS");
        if (list == nullptr || *list == '\0' || ::sched_getaffinity(0, sizeof before_, &before_) != 0)
            return;
        cpu_set_t server;
        CPU_ZERO(&server);
        for (const char* at = list;;) {
            char* end = nullptr;
            const long cpu = std::strtol(at, &end, 10);
            if (end == at || cpu < 0 || cpu >= CPU_SETSIZE)
                return;
            CPU_SET(static_cast<int>(cpu), &server);
            if (*end == '\0')
                break;
            if (*end != ',')
                return;
            at = end + 1;
        }
        moved_ = ::sched_setaffinity(0, sizeof server, &server) == 0;
    }

    // The calling thread goes back to the cores it ran on.
    ~ServerCores() { Leave(); }
    void Leave() noexcept
    {
        if (moved_)
            ::sched_setaffinity(0, sizeof before_, &before_);
        moved_ = false;
    }

    ServerCores(const ServerCores&) = delete;
    ServerCores& operator=(const ServerCores&) = delete;

private:
    cpu_set_t before_{};
    bool moved_ = false;
};

}  // namespace orrindale::bench
