#pragma once
#include <gtest/gtest.h>

#include <string_view>

#include "Process.h"

namespace orrindale::test {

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
