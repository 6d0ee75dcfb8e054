#pragma once
// Runs part of a test as a user whom permission bits bind (UnprivilegedUser.h):
// in a child that takes on the user "nobody" when the tests run as root, in
// the test's own process for any other user, who is bound already.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "UnprivilegedUser.h"

namespace orrindale::test {

// Runs body as the unprivileged user. The child is a fork of this process,
// which must have no other thread then (a fork copies only the caller): so
// the body starts whatever it needs, a loopback server say, itself. The
// body's assertions work as anywhere: the child prints each failure as it
// happens, and its exit status makes the test fail.
inline void RunAsUnprivilegedUser(const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return;
    }
    const UserIds user = UnprivilegedUser();
    const ForkedRun run = RunForkedAs(user, [&](std::string&) {
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    ASSERT_TRUE(run.exited) << "the child running as uid " << user.uid << " did not exit: " << run.How();
    EXPECT_EQ(run.exitCode, 0) << "the part run as uid " << user.uid << " failed (1: see above): " << run.report;
}

}  // namespace orrindale::test
