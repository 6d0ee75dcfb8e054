#include "PrivateMounts.h"

#include <fcntl.h>
#include <sched.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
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

// Runs body in a child with namespaces of its own: mounts, and the others
// flags name. For another user than root, inside a user namespace, as root
// there (rootInside) or as the user's own ids.
MountsReport InNamespaces(int flags, bool rootInside, const std::function<std::string()>& setUp,
                          const std::function<std::string()>& body)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const ForkedRun run = RunForked([&](std::string& report) {
        // A process that gave root's rights up is not dumpable, which leaves
        // the files of /proc/self that map its ids to root.
        if (uid != 0)
            ::prctl(PR_SET_DUMPABLE, 1);
        const std::string inUid = rootInside ? "0" : std::to_string(uid);
        const std::string inGid = rootInside ? "0" : std::to_string(gid);
        const bool own = uid == 0 ? ::unshare(CLONE_NEWNS | flags) == 0
                                  : ::unshare(CLONE_NEWUSER | CLONE_NEWNS | flags) == 0 &&
                                        Map("/proc/self/uid_map", inUid + " " + std::to_string(uid) + " 1") &&
                                        Map("/proc/self/setgroups", "deny") &&
                                        Map("/proc/self/gid_map", inGid + " " + std::to_string(gid) + " 1");
        // Mounts made here propagate nowhere, whatever the system shares.
        if (!own || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            report = std::string(uid == 0 ? "no namespace of its own: "
                                          : "needs root, or a user namespace of its own, which the system refuses: ") +
                     std::strerror(errno);
            return kNoNamespace;
        }
        if (std::string why = setUp(); !why.empty()) {
            report = why;
            return kNoNamespace;
        }
        report = body();
        return 0;
    });
    if (!run.exited)
        return {false, "the child did not exit: " + run.How()};
    return {run.exitCode == kNoNamespace, run.report};
}

// Brings the loopback interface of this network namespace up; why not, or
// nothing.
std::string LoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    const std::string why = up ? "" : std::string("the loopback interface stays down: ") + std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
    return why;
}

}  // namespace

MountsReport InPrivateMounts(const std::function<std::string()>& body)
{
    return InNamespaces(
        0, false, [] { return std::string(); }, body);
}

MountsReport InPrivateNetwork(const std::function<std::string()>& body)
{
    return InNamespaces(CLONE_NEWNET, true, LoopbackUp, body);
}

}  // namespace orrindale::test
