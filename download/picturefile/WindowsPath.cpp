/*
 * Converts text between UTF-8 and UTF-16 by measuring the result with one call and filling a
 * string of that size with a second, so that malformed text gives nothing instead of replacement
 * characters.
 */
#include "WindowsPath.h"

#include <windows.h>

#include <climits>

namespace orrindale {

std::optional<std::wstring> WidePath(std::string_view path)
{
    // Must come first: the API fails on a zero length, which would read as malformed text below.
    if (path.empty())
        return std::wstring();
    if (path.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    const int length = static_cast<int>(path.size());
    // The explicit length means path needs no terminator and none is counted: the two bytes of "é"
    // give 1.
    const int wideLength = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
    if (wideLength <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, wide.data(), wideLength) !=
        wideLength)
        return std::nullopt;
    // A NUL inside the text would cut the path short at the system's edge.
    if (wide.find(L'\0') != std::wstring::npos)
        return std::nullopt;
    return wide;
}

std::optional<std::string> Utf8Name(std::wstring_view name)
{
    if (name.empty())
        return std::string();
    if (name.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    const int length = static_cast<int>(name.size());
    // For CP_UTF8 the last two arguments must be null, or the call fails.
    const int utf8Length =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), length, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0)
        return std::nullopt;
    // Sized by the measured count, since one wide unit can take three bytes, as "€" does.
    std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), length, utf8.data(), utf8Length, nullptr,
                              nullptr) != utf8Length)
        return std::nullopt;
    return utf8;
}

}  // namespace orrindale
