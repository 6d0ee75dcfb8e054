#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace orrindale::test {

// Starts argv[0] (a path) with argv, its standard output and error going to
// output and its standard input from /dev/null. The child dies with the
// thread that started it, should this process crash. Throws when it cannot fork.
pid_t StartServerProcess(const std::vector<std::string>& argv, const std::filesystem::path& output);

// Sends signal to pid and reaps it, killing it when it outlives limit.
void EndProcess(pid_t pid, int signal, std::chrono::steady_clock::duration limit);

// The whole file at path, or nothing when it cannot be read.
std::string ReadWhole(const std::filesystem::path& path);

}  // namespace orrindale::test
