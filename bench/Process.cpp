/*
 * Runs a child process to its end and reports its output and cost. The parent spawns it with
 * standard output on a pipe, closes its own write end, reads until the pipe ends, and only then
 * reaps the child, which yields the exit status and resource usage. That order matters: a child
 * that fills the pipe blocks until someone reads.
 */
#include "Process.h"

#include "OwnedFd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace orrindale::bench {

namespace {

// Reads errno, so it has to be called before another call can change it.
std::system_error SystemError(const std::string& what)
{
    return std::system_error(errno, std::generic_category(), what);
}

// posix_spawn's file actions, destroyed on every way out.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& errorLog)
{
    int ends[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that adddup2 puts on standard
    // output does not carry the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw SystemError("pipe");
    test::OwnedFd readEnd(ends[0]);
    test::OwnedFd writeEnd(ends[1]);

    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                       0644);
    // The pointers refer to the strings in argv, which outlive the spawn; the list must end with a
    // null pointer.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (const int error = ::posix_spawnp(&pid, args[0], actions.Get(), nullptr, args.data(), environ); error != 0) {
        // posix_spawnp returns its error instead of setting errno, where SystemError looks for it.
        errno = error;
        throw SystemError("cannot start " + argv[0]);
    }
    // While the parent held a write end, the read below would never see the end of the output.
    writeEnd.Reset();

    ProcessResult result;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(readEnd.Get(), chunk, sizeof chunk);
        if (got > 0)
            result.output.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            throw SystemError("wait4");
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child ended by signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux counts ru_maxrss in kilobytes, so no conversion is needed.
    result.peakRssKb = usage.ru_maxrss;
    return result;
}

std::filesystem::path ExecutableFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace orrindale::bench
