#pragma once
#include <memory>
#include <string>

#include <windows.h>

#include "AccessibleAnnotation.h"
#include "WindowSubclass.h"

// A push button that is the default button while it has the focus, so that
// Enter presses the focused button, as Space does; it shows so by its frame.
// Screen readers read it as a button with its caption for a name and a press
// (as Windows' own object for it does; wine's reads a plain client area).
class Button {
public:
    Button(HWND parent, int controlId, const std::wstring& caption, const RECT& place);
    Button(const Button&) = delete;
    Button& operator=(const Button&) = delete;

    HWND Handle() const noexcept { return handle_; }
    void SetEnabled(bool enabled);
    bool Enabled() const;

private:
    std::shared_ptr<AccessibleAnnotation> accessible_;
    HWND handle_;
    WindowSubclass subclass_;
};
