#pragma once
// Child processes, as the tests and the benchmark start them: a program run
// to its end with its output, a server in the background, or a part of this
// program run in a forked child. Qt-free and GoogleTest-free, so that the
// benchmark links it as the tests do.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orrindale::test {

// The full path of program as the shell would find it on PATH (or, when PATH
// is unset, in /usr/local/bin, /usr/bin and /bin); program itself when it
// names a path; an empty text when there is none.
std::string FindTool(std::string_view program);

// What one finished child process did and cost, as the kernel counted it.
struct ProcessResult {
    int exitCode = -1;       // the exit status, or 128 + the signal that ended it
    double wallSeconds = 0;  // from start to reaped
    double cpuSeconds = 0;   // user + system
    long peakRssKb = 0;      // the child's peak resident memory
    std::string output;      // its standard output
};

// Runs argv[0] (looked up on PATH) with argv, its standard input empty, its
// standard output captured and its standard error appended to errorLog, and
// waits for it. Throws when it cannot be started.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& errorLog);

// Starts argv[0] (looked up on PATH) with argv in the background, its
// standard input empty, its standard output written to output and its
// standard error to errors (to output too when errors is empty). The child
// dies with the thread that started it, should this process crash. Throws
// when it cannot be started.
pid_t StartProcess(const std::vector<std::string>& argv, const std::filesystem::path& output,
                   const std::filesystem::path& errors = {});

// Sends signal to pid and reaps it, killing it when it outlives limit.
void EndProcess(pid_t pid, int signal, std::chrono::steady_clock::duration limit);

// A process in the background (StartProcess), sent SIGTERM (then killed
// after 5 s) and reaped when this goes.
class BackgroundProcess {
public:
    BackgroundProcess() = default;
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Starts it as StartProcess does; once only.
    void Start(const std::vector<std::string>& argv, const std::filesystem::path& output,
               const std::filesystem::path& errors = {});
    pid_t Pid() const { return pid_; }
    // Whether it has ended (and is reaped, then).
    bool Ended();

private:
    pid_t pid_ = -1;
};

// Runs argv as RunProcess does, its errors in its output, and throws with
// that output when it does not exit with 0.
void RunToolOrThrow(const std::vector<std::string>& argv);

// The whole file at path, or nothing when it cannot be read.
std::string ReadWhole(const std::filesystem::path& path);

// How a forked child ended, and the report its body sent back.
struct ForkedRun {
    bool exited = false;  // else a signal ended it
    int exitCode = -1;    // the body's result, when it exited
    int signal = 0;       // the signal that ended it, when it did not exit
    std::string report;   // what the body put in its report

    // "exit code N" or "signal N", for a failure's message.
    std::string How() const;
};

// The exit code of a forked child whose body threw; its report then says what.
inline constexpr int kForkedBodyThrew = 125;

// Runs body in a forked child of this process and waits for it: body's
// result is the child's exit code, and what body puts in its report reaches
// the parent. A fork copies only the calling thread, so body must not count
// on any other (a server it needs, it starts itself); and the child ends
// without this process's exit handlers, which belong to the parent. Throws
// when no child can be had.
ForkedRun RunForked(const std::function<int(std::string& report)>& body);

}  // namespace orrindale::test
