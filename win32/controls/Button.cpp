#include "Button.h"

#include <oleacc.h>

#include "ChildWindow.h"

namespace {

void SetDefault(HWND button, bool isDefault)
{
    SendMessageW(button, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

}  // namespace

Button::Button(HWND parent, int controlId, const std::wstring& caption, const RECT& place)
    : accessible_(std::make_shared<AccessibleAnnotation>()),
      handle_(MakeChildWindow(0, L"BUTTON", caption, WS_TABSTOP | BS_PUSHBUTTON, place, parent, controlId)),
      subclass_(handle_, [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
          // The dialog manager moves the default frame only in a dialog; the
          // window does it here, and IsDialogMessage's Enter presses the
          // button whose code says it is the default.
          if (message == WM_SETFOCUS)
              SetDefault(window, true);
          else if (message == WM_KILLFOCUS)
              SetDefault(window, false);
          else if (message == WM_GETOBJECT)
              return AnswerGetObject(window, wParam, lParam, accessible_);
          return std::nullopt;
      })
{
    accessible_->role = ROLE_SYSTEM_PUSHBUTTON;
    accessible_->defaultAction = L"Press";
    // Posted, so that the screen reader's call returns before the click is handled.
    accessible_->press = [this] {
        if (IsWindowEnabled(handle_))
            PostMessageW(handle_, BM_CLICK, 0, 0);
    };
}

void Button::SetEnabled(bool enabled)
{
    EnableWindow(handle_, enabled ? TRUE : FALSE);
}

bool Button::Enabled() const
{
    return IsWindowEnabled(handle_) != FALSE;
}
