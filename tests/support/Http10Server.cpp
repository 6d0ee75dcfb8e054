/*
 * Runs a Python HTTP server as a child process and learns about it only through the log its output
 * goes to. The constructor polls that log for the port and returns once it is known, so a
 * constructed object has a usable Port. Connections counts lines in the same log, which therefore
 * has to last as long as the object.
 */
#include "Http10Server.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "Process.h"

namespace orrindale::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Http10Server::Http10Server(const fs::path& root) : output_(root.parent_path() / (root.filename().string() + ".log"))
{
    // With -u Python does not buffer its output, so the port and each connection reach the log at
    // once.
    pid_ = StartProcess({"/usr/bin/env", "python3", "-u", ORRINDALE_HTTP10_SERVER, root.string()}, output_);
    const std::regex listening(R"(^listening (\d+)$)", std::regex::multiline);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string output = ReadWhole(output_);
        if (std::smatch match; std::regex_search(output, match, listening)) {
            port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
            return;
        }
        // waitpid has collected the ended child here, so its pid must not be signalled or waited
        // for again.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("python3's http.server did not start (the package python3, which "
                                     "tools/setup.sh test installs, may be missing):\n" +
                                     output);
        }
        std::this_thread::sleep_for(5ms);
    }
    // A constructor that throws gets no destructor call, so the child has to be ended here.
    EndProcess(pid_, SIGKILL, 1s);
    throw std::runtime_error("python3's http.server did not come up in time:\n" + ReadWhole(output_));
}

Http10Server::~Http10Server()
{
    if (pid_ > 0)
        EndProcess(pid_, SIGTERM, 5s);
    std::error_code ignored;
    fs::remove(output_, ignored);
}

int Http10Server::Connections() const
{
    const std::string output = ReadWhole(output_);
    int count = 0;
    for (std::size_t at = output.find("accepted\n"); at != std::string::npos; at = output.find("accepted\n", at + 1))
        ++count;
    return count;
}

}  // namespace orrindale::test
