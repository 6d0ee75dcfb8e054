#pragma once
// Runs part of a test as a user whom permission bits bind. Root passes them
// by, so what a read-only folder or another user's file does to an ordinary
// user shows only in a process that has given root's rights up: a child that
// takes on the user "nobody" and runs the test's body there. Run as any other
// user, the tests are bound already and the body runs in the test's process.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace orrindale::test {

struct UserIds {
    uid_t uid;
    gid_t gid;
};

// The user that permission bits bind: "nobody" (65534, when the system names
// none) for root, or else the user the tests run as.
inline UserIds UnprivilegedUser()
{
    if (::geteuid() != 0)
        return {::geteuid(), ::getegid()};
    if (const passwd* nobody = ::getpwnam("nobody"))
        return {nobody->pw_uid, nobody->pw_gid};
    return {65534, 65534};
}

// Gives path and everything under it to the unprivileged user (a no-op for a
// user who owns them already), so that the body below may use them: a
// temporary folder of the test, for instance.
inline void HandToUnprivilegedUser(const std::filesystem::path& path)
{
    if (::geteuid() != 0)
        return;
    const UserIds user = UnprivilegedUser();
    const auto give = [&](const std::filesystem::path& p) {
        if (::lchown(p.c_str(), user.uid, user.gid) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot give " + p.string() + " away");
    };
    give(path);
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            give(entry.path());
}

// Runs body as the unprivileged user: in a child process that gives root's
// rights up, or in this process when it has none. The child is a fork of this
// one, which must have no other thread then (a fork copies only the caller):
// so the body starts whatever it needs, a loopback server say, itself. The
// body's assertions work as anywhere: the child prints each failure as it
// happens, and its exit status makes the test fail.
inline void RunAsUnprivilegedUser(const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return;
    }
    const UserIds user = UnprivilegedUser();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
            std::fprintf(stderr, "cannot take on uid %d, gid %d\n", int(user.uid), int(user.gid));
            std::fflush(nullptr);
            ::_exit(3);
        }
        int status = 0;
        try {
            body();
            status = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the body threw: %s\n", e.what());
            status = 2;
        } catch (...) {
            std::fprintf(stderr, "the body threw\n");
            status = 2;
        }
        std::fflush(nullptr);
        ::_exit(status);  // without this process's exit handlers, which belong to the parent
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        ASSERT_EQ(errno, EINTR) << "waitpid failed";
    ASSERT_TRUE(WIFEXITED(status)) << "the child running as uid " << user.uid << " did not exit: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the part run as uid " << user.uid
                                      << " failed (3: could not take on the user; 2: threw; 1: see above)";
}

}  // namespace orrindale::test
