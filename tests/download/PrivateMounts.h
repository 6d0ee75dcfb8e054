#pragma once
// Child processes for the picture writer's tests of real file systems: one
// with mounts of its own, which go with it however it ends (and with them the
// loop devices that mount attached for them), the tools it runs, and the
// ordinary user it may become.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Unprivileged.h"

namespace orrindale::test {

// Runs body in a child process with a mount namespace of its own, where it may
// mount a file system that nothing outside sees and that goes with the child:
// root's, or for another user one inside a user namespace of the child's own
// (where the system allows them), the user keeping its ids. What body reports
// (empty when all held); or, when no such child can be had, why not, with
// skipped set.
struct ChildReport {
    bool skipped = false;
    std::string text;
};

inline ChildReport InPrivateMounts(const std::function<std::string()>& body)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    int pipe[2];
    if (::pipe(pipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(pipe[0]);
        std::string text;
        int code = 0;
        const auto map = [](const char* file, const std::string& line) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            if (fd >= 0)
                ::close(fd);
            return written;
        };
        const bool own = uid == 0
                             ? ::unshare(CLONE_NEWNS) == 0
                             : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                                   map("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
                                   map("/proc/self/setgroups", "deny") &&
                                   map("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        if (!own || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            text = std::string(uid == 0 ? "no mount namespace of its own: "
                                        : "needs root, or a user namespace of its own, which the system refuses: ") +
                   std::strerror(errno);
            code = 1;
        } else {
            try {
                text = body();
            } catch (const std::exception& error) {
                text = std::string("the check threw: ") + error.what();
            }
        }
        const char* at = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t written = ::write(pipe[1], at, left);
            if (written <= 0)
                break;
            at += written;
            left -= static_cast<std::size_t>(written);
        }
        ::_exit(code);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    if (!WIFEXITED(status))
        return {false, "the child did not exit: " + std::to_string(status)};
    return {WEXITSTATUS(status) == 1, text};
}

// Runs the program argv[0] (found on PATH) with its arguments and waits for
// it: its exit status, with what it wrote (standard output and error) in output.
inline int RunTool(const std::vector<std::string>& argv, std::string& output)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(pipe[1], 1);
        ::dup2(pipe[1], 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    output.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The same, throwing with what it wrote when it fails.
inline void RunToolOrThrow(const std::vector<std::string>& argv)
{
    std::string output;
    if (RunTool(argv, output) != 0) {
        std::string line;
        for (const std::string& arg : argv)
            line += arg + " ";
        throw std::runtime_error(line + "failed: " + output);
    }
}

// In a child of InPrivateMounts run as root, becomes the unprivileged user
// for good (a no-op for any other user, who is one already).
inline void BecomeUnprivilegedUser()
{
    if (::geteuid() != 0)
        return;
    const UserIds user = UnprivilegedUser();
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
        throw std::runtime_error("cannot take on uid " + std::to_string(user.uid));
}

}  // namespace orrindale::test
