#pragma once
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace orrindale::bench {

// Where the machine has two cores or more, bench/run.sh keeps the server's
// side (nginx, the delaying proxy, the benchmark's own process) on core 0 and
// names the other cores in ORRINDALE_BENCH_CLIENT_CPUS: a remote host does not
// share the user's processor. Every process of the user's side (the program,
// the baseline build, wrk, curl, wget, the X server and its window manager)
// starts through this, which puts it on those cores; without the variable,
// argv is left as it is.
inline std::vector<std::string> OnClientCores(std::vector<std::string> argv)
{
    const char* cpus = std::getenv("ORRINDALE_BENCH_CLIENT_CPUS");
    if (cpus == nullptr || *cpus == '\0')
        return argv;
    std::vector<std::string> pinned = {"/usr/bin/taskset", "-c", cpus};
    pinned.insert(pinned.end(), std::make_move_iterator(argv.begin()), std::make_move_iterator(argv.end()));
    return pinned;
}

}  // namespace orrindale::bench
