#include "Button.h"

#include "ChildWindow.h"

namespace {

void SetDefault(HWND button, bool isDefault)
{
    SendMessageW(button, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

}  // namespace

Button::Button(HWND parent, int controlId, const std::wstring& caption, const RECT& place)
    : handle_(MakeChildWindow(0, L"BUTTON", caption, WS_TABSTOP | BS_PUSHBUTTON, place, parent, controlId)),
      subclass_(handle_, [](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
          // The dialog manager moves the default frame only in a dialog; the
          // window does it here, and IsDialogMessage's Enter presses the
          // button whose code says it is the default.
          if (message == WM_SETFOCUS)
              SetDefault(window, true);
          else if (message == WM_KILLFOCUS)
              SetDefault(window, false);
          return std::nullopt;
      })
{}

void Button::SetEnabled(bool enabled)
{
    EnableWindow(handle_, enabled ? TRUE : FALSE);
}

bool Button::Enabled() const
{
    return IsWindowEnabled(handle_) != FALSE;
}
