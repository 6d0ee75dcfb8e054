/*
 * Runs other programs, and functions in forked copies of this process, and collects how they
 * ended. Spawn is the shared way to start a program: RunProcess waits for it and returns its
 * output and resource use, while StartProcess leaves it running until EndProcess or
 * BackgroundProcess reaps it. RunForked executes no program; its child sends a report back through
 * a pipe. Where a pipe is used, the parent closes its own write end, reads to the end and only
 * then waits, and that order must stay.
 */
#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "OwnedFd.h"
#include "SystemError.h"

namespace orrindale::test {

namespace {

// Where a child's standard streams go: an open descriptor, or a file opened
// in the child (truncated, or appended to).
struct Stream {
    // A descriptor of 0 or more wins over file. For the errors, -1 with an empty file means
    // wherever the output goes.
    int fd = -1;
    std::string file;
    bool append = false;
};

// Forks a child that runs argv with its standard input from /dev/null and
// its output and errors as given, and returns its pid. Everything the child
// needs is made before fork: after it, only calls that are safe in a child of
// a threaded process.
pid_t Spawn(const std::vector<std::string>& args, const Stream& output, const Stream& errors, bool dieWithParent)
{
    // Looked up before the fork, so that a missing program is an exception here and not just a
    // child's exit code 127.
    const std::string program = FindTool(args.at(0));
    if (program.empty()) {
        errno = ENOENT;
        throw SystemError("cannot start " + args[0]);
    }
    // The pointers lead into the strings of args, which the child has in its own copy of the
    // memory until execv replaces it.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0)
        throw SystemError("fork");
    if (pid != 0)
        return pid;
    if (dieWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended between fork and prctl, and then no signal would ever come. A
        // changed parent pid shows that.
        if (::getppid() != parent)
            ::_exit(127);
    }
    const auto redirect = [](const Stream& stream, int to) {
        const int fd = stream.fd >= 0 ? stream.fd
                                      : ::open(stream.file.c_str(),
                                               O_WRONLY | O_CREAT | (stream.append ? O_APPEND : O_TRUNC), 0644);
        // The copy dup2 makes lacks the close-on-exec flag, so a pipe's end survives execv as the
        // standard stream while the original closes.
        if (fd >= 0 && fd != to)
            ::dup2(fd, to);
    };
    redirect(output, STDOUT_FILENO);
    // The output must be redirected by now, since the errors may become a copy of it.
    if (errors.fd >= 0 || !errors.file.empty())
        redirect(errors, STDERR_FILENO);
    else
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
    if (const int null = ::open("/dev/null", O_RDONLY); null >= 0)
        ::dup2(null, STDIN_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Everything there is to read from fd, until its other end is closed.
std::string ReadAll(int fd)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        // A read interrupted by a signal is repeated. Any other error ends the text like a closed
        // pipe, keeping what has come so far.
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0)
            text.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            return text;
    }
}

}  // namespace

std::string FindTool(std::string_view program)
{
    // A name with a slash is a path already and is not searched for in PATH.
    if (program.find('/') != std::string_view::npos)
        return ::access(std::string(program).c_str(), X_OK) == 0 ? std::string(program) : std::string();
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t end = folders.find(':');
        std::string candidate(folders.substr(0, end));
        // An empty entry in PATH means the current folder: /usr/bin::/bin tries /usr/bin, then .,
        // then /bin.
        candidate = (candidate.empty() ? "." : candidate) + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string_view::npos)
            return {};
        folders.remove_prefix(end + 1);
    }
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& errorLog)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw SystemError("pipe");
    OwnedFd readEnd(ends[0]);
    OwnedFd writeEnd(ends[1]);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn(argv, {writeEnd.Get(), {}, false}, {-1, errorLog.string(), true}, false);
    // While this process held a write end, ReadAll would never see the end of the output.
    writeEnd.Reset();

    ProcessResult result;
    // Read before waiting: a child that fills the pipe blocks until someone reads, and would never
    // exit.
    result.output = ReadAll(readEnd.Get());
    int status = 0;
    rusage usage{};
    // wait4 and not waitpid, because it also gives the resource use of this one child.
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            throw SystemError("wait4");
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Seconds and microseconds are summed apart: 1.7 s user and 0.6 s system give 1 + 1300000 /
    // 1e6 = 2.3.
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.peakRssKb = usage.ru_maxrss;
    return result;
}

void RunToolOrThrow(const std::vector<std::string>& argv)
{
    // With no error log, the errors join the output, so the exception's message has both.
    const ProcessResult result = RunProcess(argv, {});
    if (result.exitCode == 0)
        return;
    std::string line;
    for (const std::string& arg : argv)
        line += arg + " ";
    throw std::runtime_error(line + "exited with " + std::to_string(result.exitCode) + ": " + result.output);
}

pid_t StartProcess(const std::vector<std::string>& argv, const std::filesystem::path& output,
                   const std::filesystem::path& errors)
{
    // The child is killed if its parent goes. Linux ties this to the thread that forked, so that
    // thread has to outlive the child.
    return Spawn(argv, {-1, output.string(), false}, {-1, errors.string(), false}, true);
}

void EndProcess(pid_t pid, int signal, std::chrono::steady_clock::duration limit)
{
    using namespace std::chrono_literals;
    ::kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        // An error other than EINTR means there is no such child to wait for, as when it was
        // reaped before.
        if (done == pid || (done < 0 && errno != EINTR))
            return;
        std::this_thread::sleep_for(2ms);
    }
    ::kill(pid, SIGKILL);
    // SIGKILL can't be caught or ignored, so this wait has no limit; it also keeps a zombie from
    // staying behind.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

BackgroundProcess::~BackgroundProcess()
{
    using namespace std::chrono_literals;
    if (pid_ > 0)
        EndProcess(pid_, SIGTERM, 5s);
}

void BackgroundProcess::Start(const std::vector<std::string>& argv, const std::filesystem::path& output,
                              const std::filesystem::path& errors)
{
    pid_ = StartProcess(argv, output, errors);
}

bool BackgroundProcess::Ended()
{
    // Once reaped, the pid may be given to another process. Forgetting it here keeps the
    // destructor from signalling a stranger.
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_)
        pid_ = -1;
    return pid_ <= 0;
}

std::string ReadWhole(const std::filesystem::path& path)
{
    // A file that can't be opened reads as empty, so a caller can poll for one that is still to be
    // written.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string ForkedRun::How() const
{
    return exited ? "exit code " + std::to_string(exitCode) : "signal " + std::to_string(signal);
}

ForkedRun RunForked(const std::function<int(std::string& report)>& body)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw SystemError("pipe");
    OwnedFd readEnd(ends[0]);
    OwnedFd writeEnd(ends[1]);
    std::fflush(nullptr);  // what this process has buffered is printed once, by it
    const pid_t child = ::fork();
    if (child < 0)
        throw SystemError("fork");
    if (child == 0) {
        readEnd.Reset();
        std::string report;
        int code = 0;
        try {
            code = body(report);
        } catch (const std::exception& error) {
            // Appended, so that what the body reported before it threw is kept.
            report += std::string("the body threw: ") + error.what();
            code = kForkedBodyThrew;
        } catch (...) {
            report += "the body threw";
            code = kForkedBodyThrew;
        }
        // A write may take only part of the report, so it goes on from where the last one stopped.
        // On an error the rest is dropped, and the exit code still arrives.
        for (std::size_t sent = 0; sent < report.size();) {
            const ssize_t written = ::write(writeEnd.Get(), report.data() + sent, report.size() - sent);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            sent += static_cast<std::size_t>(written);
        }
        // _exit skips the exit handlers and static destructors inherited from the parent, but also
        // the flushing of stdio, which is done by hand here.
        std::fflush(nullptr);
        ::_exit(code);
    }
    writeEnd.Reset();
    ForkedRun run;
    run.report = ReadAll(readEnd.Get());
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw SystemError("waitpid");
    run.exited = WIFEXITED(status);
    // Just one of the two tells something: a signal leaves exitCode at -1, and a normal exit
    // leaves signal at 0.
    run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

}  // namespace orrindale::test
