#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

// The run's log on Win32: an editable multi-line box of a window class of its
// own, over the shared LogDocument, that wraps words and always shows its
// vertical scroll bar. The program only ever appends; the user may edit.
class LogView {
public:
    // The box as a child of parent, with the control id and place given (in
    // the parent's client pixels, already scaled for the window's DPI).
    LogView(HWND parent, int controlId, const RECT& place);
    ~LogView();
    LogView(const LogView&) = delete;
    LogView& operator=(const LogView&) = delete;

    HWND Handle() const noexcept;

    // Appends utf8 as the last line (a '\n' inside it starts another).
    void AppendLine(std::string_view utf8);

    // The whole text, the lines joined with '\n'.
    std::u16string Text() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
