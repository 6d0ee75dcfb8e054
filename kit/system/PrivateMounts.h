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

}  // namespace orrindale::test
