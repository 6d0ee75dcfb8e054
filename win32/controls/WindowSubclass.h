#pragma once
#include <functional>
#include <optional>

#include <windows.h>

// A control's own handling of some of its messages, in front of its class's
// (comctl32's SetWindowSubclass). The handler answers a message it takes and
// gives nothing back for one the control's class is to handle. Removed when
// the control goes or this object does, whichever comes first.
class WindowSubclass {
public:
    using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

    WindowSubclass(HWND window, Handler handler);
    ~WindowSubclass();
    WindowSubclass(const WindowSubclass&) = delete;
    WindowSubclass& operator=(const WindowSubclass&) = delete;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);

    HWND window_;
    Handler handler_;
};
