#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <windows.h>

// What a control tells screen readers beyond what its class tells: a name, a
// role, a description read when asked, a press. The control answers
// WM_GETOBJECT for its client object with the system's standard object for
// it, these answers put in front (a label does not name a box that it does
// not stand right before, and a window class of the program's own has no
// role of its own).
struct AccessibleAnnotation {
    std::wstring name;
    std::optional<LONG> role;
    std::function<std::wstring()> description;
    std::wstring defaultAction;
    std::function<void()> press;
};

// The answer to WM_GETOBJECT: the annotated object for OBJID_CLIENT, nothing
// for any other object (the class's own answer stands). The object holds the
// annotation weakly: once the control has gone, it answers as the standard
// object does.
std::optional<LRESULT> AnswerGetObject(HWND window, WPARAM wParam, LPARAM lParam,
                                       const std::shared_ptr<const AccessibleAnnotation>& annotation);
