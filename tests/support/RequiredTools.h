#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace orrindale::test {

// The full path of program as the shell would find it on PATH, or an empty
// text when there is none.
inline std::string FindTool(std::string_view program)
{
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t end = folders.find(':');
        std::string candidate(folders.substr(0, end));
        candidate = (candidate.empty() ? "." : candidate) + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string_view::npos)
            return {};
        folders.remove_prefix(end + 1);
    }
}

// Whether program is installed. Every program a test runs comes from a Debian
// package that tools/setup.sh test installs, so one that is missing means a
// broken set-up, never a reason to skip: the test fails, naming the package.
//   ASSERT_TRUE(test::ToolInstalled("cjpeg", "libjpeg-turbo-progs"));
inline ::testing::AssertionResult ToolInstalled(std::string_view program, std::string_view package)
{
    if (!FindTool(program).empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << program << " is not installed: the Debian package " << package
                                         << " is missing (tools/setup.sh test installs it)";
}

}  // namespace orrindale::test
