#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace orrindale::bench {

// What one finished child process cost, as the kernel counted it.
struct ProcessResult {
    int exitCode = -1;       // the exit status, or 128 + the signal that ended it
    double wallSeconds = 0;  // from spawn to reaped
    double cpuSeconds = 0;   // user + system
    long peakRssKb = 0;      // the child's peak resident memory
    std::string output;      // its standard output
};

// Runs argv[0] (looked up on PATH) with argv, its standard input empty, its
// standard output captured and its standard error appended to errorLog, and
// waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& errorLog);

// Where the executable running this process lives.
std::filesystem::path ExecutableFolder();

}  // namespace orrindale::bench
