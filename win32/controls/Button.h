#pragma once
#include <string>

#include <windows.h>

#include "WindowSubclass.h"

// A push button that is the default button while it has the focus, so that
// Enter presses the focused button, as Space does; it shows so by its frame.
class Button {
public:
    Button(HWND parent, int controlId, const std::wstring& caption, const RECT& place);
    Button(const Button&) = delete;
    Button& operator=(const Button&) = delete;

    HWND Handle() const noexcept { return handle_; }
    void SetEnabled(bool enabled);
    bool Enabled() const;

private:
    HWND handle_;
    WindowSubclass subclass_;
};
