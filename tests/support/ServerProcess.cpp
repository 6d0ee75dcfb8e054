/*
 * Starts a test's server as a child process, ends it and reads back what it wrote. The pid from
 * StartServerProcess goes to EndProcess, which also reaps the child. A program that could not be
 * executed still yields a pid; its child just exits with status 127.
 */
#include "ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace orrindale::test {

pid_t StartServerProcess(const std::vector<std::string>& args, const std::filesystem::path& output)
{
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a child of a threaded process.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // execv needs the closing null. It does not search PATH, so args must start with a path to the
    // program.
    argv.push_back(nullptr);
    const std::string outputPath = output.string();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the parent died before prctl, the death signal would not come any more; a changed
        // parent pid tells.
        if (::getppid() != parent)
            ::_exit(127);
        const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

void EndProcess(pid_t pid, int signal, std::chrono::steady_clock::duration limit)
{
    using namespace std::chrono_literals;
    ::kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        // An error other than EINTR, such as a child already reaped, leaves nothing to wait for.
        if (done == pid || (done < 0 && errno != EINTR))
            return;
        std::this_thread::sleep_for(2ms);
    }
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait has no limit; it reaps the child.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

// A file that cannot be opened reads as empty.
std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace orrindale::test
