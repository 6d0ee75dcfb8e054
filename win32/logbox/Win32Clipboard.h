#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

// Plain text on the Windows clipboard (CF_UNICODETEXT), with its lines
// broken as Windows breaks them: '\n' out as CRLF; in, the text as it is
// (the log box takes any kind of line break itself).
namespace Win32Clipboard {

// Puts text on the clipboard, owned by owner; false when the clipboard is
// held by another program or there is no memory for the text.
bool SetText(HWND owner, std::u16string_view text);
// The clipboard's text; none when there is none or it cannot be opened.
std::optional<std::u16string> Text(HWND owner);
bool HasText();

}  // namespace Win32Clipboard
