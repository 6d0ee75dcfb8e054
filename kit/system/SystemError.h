#pragma once
#include <cerrno>
#include <string>
#include <system_error>

namespace orrindale::test {

// A failed system call: what failed, with errno's reason.
inline std::system_error SystemError(const std::string& what)
{
    return std::system_error(errno, std::generic_category(), what);
}

}  // namespace orrindale::test
