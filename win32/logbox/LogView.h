#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

// The run's log on Win32: an editable multi-line box of a window class of its
// own, over the shared LogDocument, that wraps words and always shows its
// vertical scroll bar. The program only ever appends; the user may edit.
//
// Not an EDIT or a RichEdit: an edit box stops at 30,000 characters, and
// appending to one costs a copy of its whole text. A run appends well over a
// million lines; the document keeps them compressed and the box lays out only
// the lines on screen. An append stores the line at once and costs no layout
// and no repaint: the scroll bar, the view and the screen readers catch up at
// most kFrameInterval later (a timer), or at Flush.
//
// It answers as an edit box does what tools and screen readers ask of one
// (WM_GETTEXT, EM_GETSEL, EM_SETSEL, EM_GETLINECOUNT), and WM_GETOBJECT with
// an accessible object of its own (LogViewAccessible).
class LogView {
public:
    static constexpr unsigned kFrameInterval = 40;  // ms between two catch-ups while lines arrive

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

    // Brings the scroll bar, the view and the screen readers up to date with
    // the lines appended. The text itself is complete after every append.
    void Flush();
    std::ptrdiff_t LineCount() const;
    std::u16string SelectedText() const;  // the lines joined with '\n'
    // The rows line i wraps to in the box's width.
    int RowCount(std::ptrdiff_t line) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
