#pragma once
#include <string_view>

namespace orrindale {

// Strips the spaces and tabs HTTP allows around header values and their parts.
inline std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}  // namespace orrindale
