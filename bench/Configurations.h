#pragma once
// What the benchmark runs: its options, and the configurations (the ways a
// user runs the program) and tools they make.
#include <cstdint>
#include <string>
#include <vector>

namespace orrindale::bench {

struct Options {
    std::int64_t appids = 20000;
    std::int64_t shortAppids = 4000;  // over an emulated round trip
    int rounds = 3;
    bool roundsGiven = false;
    bool core = false;  // the program's column runs the core alone
    std::vector<std::string> tools = {"program", "curl", "wget", "wrk", "save"};
    bool toolsGiven = false;
    std::vector<std::string> platforms = {"offscreen", "xcb"};
    std::vector<std::string> folders = {"empty", "full"};
    std::vector<long long> rttMs = {0, 2};
    bool configsGiven = false;
    bool full = false;
    std::vector<std::string> wrap;  // a command the program's run is started under
    std::string baseline;           // another build's orrindale_bench_run
    // The Win32 program's measured run (orrindale_bench_run.exe) and the
    // command that runs it under wine on a display, the program's path and
    // arguments following it.
    std::string win32;
    std::vector<std::string> wine;
};

// The options of the command line; prints the usage and exits on a wrong one.
Options Parse(int argc, char** argv);

// Prints message and the usage, and exits.
[[noreturn]] void Usage(const char* message);

// One way the program is run: a platform, the folder's state, a round trip.
struct Config {
    std::string platform;     // offscreen or xcb (Xvfb with openbox)
    bool fullFolder = false;  // the folder already holds every picture: every write replaces
    long long rttMs = 0;      // 0: loopback
    std::int64_t appids = 0;

    std::string Label() const;
};

// Every combination of the options' round trips, folder states and platforms.
std::vector<Config> Configs(const Options& options);

// The tools of configs[config]: curl and wget only in the first one (their
// figures do not depend on the window), and only there when it is an empty
// folder on loopback; the saving alone only on loopback (the round trip does
// not change it).
std::vector<std::string> ToolsOf(const Options& options, const std::vector<Config>& configs, std::size_t config);

}  // namespace orrindale::bench
