#include "PrivateMounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Process.h"

namespace orrindale::test {

namespace {

// The exit code of a child that got no mount namespace of its own.
constexpr int kNoNamespace = 1;

// Writes line to one of the files of /proc/self that map ids into a user namespace.
bool Map(const char* file, const std::string& line)
{
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0)
        ::close(fd);
    return written;
}

}  // namespace

MountsReport InPrivateMounts(const std::function<std::string()>& body)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const ForkedRun run = RunForked([&](std::string& report) {
        const bool own = uid == 0
                             ? ::unshare(CLONE_NEWNS) == 0
                             : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                                   Map("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
                                   Map("/proc/self/setgroups", "deny") &&
                                   Map("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        // Mounts made here propagate nowhere, whatever the system shares.
        if (!own || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            report = std::string(uid == 0 ? "no mount namespace of its own: "
                                          : "needs root, or a user namespace of its own, which the system refuses: ") +
                     std::strerror(errno);
            return kNoNamespace;
        }
        report = body();
        return 0;
    });
    if (!run.exited)
        return {false, "the child did not exit: " + run.How()};
    return {run.exitCode == kNoNamespace, run.report};
}

}  // namespace orrindale::test
