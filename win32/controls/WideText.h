#pragma once
#include <string>
#include <string_view>

#include <windows.h>

// The window's texts are UTF-16; the run's are UTF-8.
std::string Utf8Of(std::wstring_view text);
std::wstring WideOf(std::string_view utf8);
// The rules' texts are UTF-16 as char16_t; Windows' are UTF-16 as wchar_t.
inline std::u16string U16Of(std::wstring_view text)
{
    return std::u16string(text.begin(), text.end());
}
inline std::wstring WideOfU16(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}
// A window's whole text.
std::wstring WindowText(HWND window);
