#pragma once
// A user whom permission bits bind. Root passes them by, so what a read-only
// folder or another user's file does to an ordinary user shows only in a
// process that has given root's rights up: a child that takes on the user
// "nobody". Run as any other user, the process is bound already.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Process.h"

namespace orrindale::test {

struct UserIds {
    uid_t uid;
    gid_t gid;
};

// The user that permission bits bind: "nobody" (65534, when the system names
// none) for root, or else the user this process runs as.
UserIds UnprivilegedUser();

// Gives path and everything under it to the unprivileged user (a no-op for a
// user who owns them already), so that a body run as that user may use them:
// a temporary folder, for instance.
void HandToUnprivilegedUser(const std::filesystem::path& path);

// Takes on the unprivileged user for good in a child of root's, giving up
// every group and root's rights (a no-op for any other user, who is bound
// already). Throws when the system refuses.
void BecomeUnprivilegedUser();

// The exit code of a child that could not take on the user; its report says why.
inline constexpr int kCannotTakeOnUser = 124;

// Runs body in a forked child (RunForked) that takes on user first, giving
// up every group and root's rights.
ForkedRun RunForkedAs(const UserIds& user, const std::function<int(std::string& report)>& body);

}  // namespace orrindale::test
