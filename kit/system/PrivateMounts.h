#pragma once
#include <functional>
#include <string>

namespace orrindale::test {

// What a body run in private mounts reported: empty when all held; or, when
// no such child could be had, why not, with skipped set.
struct MountsReport {
    bool skipped = false;
    std::string text;
};

// Runs body in a forked child (RunForked) with a mount namespace of its own,
// where it may mount a file system that nothing outside sees and that goes
// with the child: root's, or for another user one inside a user namespace of
// the child's own (where the system allows them), the user keeping its ids.
MountsReport InPrivateMounts(const std::function<std::string()>& body);

// Runs body as InPrivateMounts does, with a network namespace of its own
// too, whose loopback interface (127.0.0.0/8 and ::1) is up and is all it
// has: there body may listen on any port (a name server's 53), filter with
// nftables, and mount over the system's files (resolv.conf). Root's, or for
// another user inside a user namespace of the child's own in which it is
// root (where the system allows them), so that the tools it runs keep those
// rights.
MountsReport InPrivateNetwork(const std::function<std::string()>& body);

}  // namespace orrindale::test
