#pragma once
// Paths on Windows: the core's text is UTF-8, and the system is reached
// through its wide-character API, so that a folder whose name the ANSI code
// page cannot spell works as well as any.
#include <optional>
#include <string>
#include <string_view>

namespace orrindale {

// path as UTF-16 for the wide-character API; nothing for text that is not
// UTF-8.
std::optional<std::wstring> WidePath(std::string_view path);

// A name from the wide-character API as UTF-8; nothing for one that has no
// UTF-8 form (an unpaired surrogate).
std::optional<std::string> Utf8Name(std::wstring_view name);

}  // namespace orrindale
