#pragma once
#include <string>

#include <windows.h>

// A one-line text, as wide as its place or, in a wider font, as its text.
class Label {
public:
    Label(HWND parent, int controlId, const std::wstring& text, const RECT& place);
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;

    HWND Handle() const noexcept { return handle_; }
    // Moves it to place, widened to its text in its font (set the font first).
    void Place(const RECT& place);

private:
    HWND handle_;
};
