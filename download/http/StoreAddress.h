#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "Decimal.h"

// Where the store keeps its header pictures: the one place that says so, for
// the run, the tests and the benchmark alike.
namespace orrindale::store {

constexpr std::string_view kHost = "cdn.steampowered.com";
constexpr std::uint16_t kPort = 80;

// "/v/gfx/apps/<appid>/header.jpg"
constexpr std::string_view kHeaderPathPrefix = "/v/gfx/apps/";
constexpr std::string_view kHeaderPathSuffix = "/header.jpg";

// The header picture's path for appid, written into path (whose capacity the
// run reuses from one appid to the next).
inline void HeaderPath(std::int64_t appid, std::string& path)
{
    path.assign(kHeaderPathPrefix);
    path += std::to_string(appid);
    path += kHeaderPathSuffix;
}

inline std::string HeaderPath(std::int64_t appid)
{
    std::string path;
    HeaderPath(appid, path);
    return path;
}

// The appid whose header picture path is path, or -1 for any other path.
inline std::int64_t AppidOfHeaderPath(std::string_view path)
{
    if (path.substr(0, kHeaderPathPrefix.size()) != kHeaderPathPrefix || path.size() < kHeaderPathSuffix.size() ||
        path.substr(path.size() - kHeaderPathSuffix.size()) != kHeaderPathSuffix)
        return -1;
    path.remove_prefix(kHeaderPathPrefix.size());
    path.remove_suffix(kHeaderPathSuffix.size());
    return ReadDecimal<std::int64_t>(path).value_or(-1);
}

}  // namespace orrindale::store
