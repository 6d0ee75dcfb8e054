#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace orrindale::test {

// The names in folder, sorted: what a run or a write left behind there.
inline std::vector<std::string> Entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace orrindale::test
