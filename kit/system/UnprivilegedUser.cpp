/*
 * Lets a process running as root hand files to an ordinary user and take on that user's rights.
 * Both steps use the same ids, so a child that takes them on owns what it was handed. When the
 * process is not root's, both do nothing.
 */
#include "UnprivilegedUser.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orrindale::test {

UserIds UnprivilegedUser()
{
    if (::geteuid() != 0)
        return {::geteuid(), ::getegid()};
    if (const passwd* nobody = ::getpwnam("nobody"))
        return {nobody->pw_uid, nobody->pw_gid};
    return {65534, 65534};
}

void HandToUnprivilegedUser(const std::filesystem::path& path)
{
    if (::geteuid() != 0)
        return;
    const UserIds user = UnprivilegedUser();
    const auto give = [&](const std::filesystem::path& p) {
        // lchown changes a link itself, so a link in the tree cannot give away a file outside it.
        if (::lchown(p.c_str(), user.uid, user.gid) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot give " + p.string() + " away");
    };
    give(path);
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            give(entry.path());
}

namespace {

bool TakeOn(const UserIds& user)
{
    // The uid goes last, since setuid ends the right to change the groups; for root it sets the
    // saved uid too, so there is no way back.
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

}  // namespace

void BecomeUnprivilegedUser()
{
    if (::geteuid() != 0)
        return;
    const UserIds user = UnprivilegedUser();
    if (!TakeOn(user))
        throw std::system_error(errno, std::generic_category(), "cannot take on uid " + std::to_string(user.uid));
}

ForkedRun RunForkedAs(const UserIds& user, const std::function<int(std::string& report)>& body)
{
    return RunForked([&](std::string& report) {
        // A failure here gets its own exit code; a throw would end as kForkedBodyThrew.
        if (!TakeOn(user)) {
            report = "cannot take on uid " + std::to_string(user.uid) + ", gid " + std::to_string(user.gid);
            return kCannotTakeOnUser;
        }
        return body(report);
    });
}

}  // namespace orrindale::test
