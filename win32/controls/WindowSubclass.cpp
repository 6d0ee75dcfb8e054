#include "WindowSubclass.h"

#include <utility>

#include <commctrl.h>

WindowSubclass::WindowSubclass(HWND window, Handler handler) : window_(window), handler_(std::move(handler))
{
    if (window_ != nullptr)
        SetWindowSubclass(window_, &WindowSubclass::Procedure, 1, reinterpret_cast<DWORD_PTR>(this));
}

WindowSubclass::~WindowSubclass()
{
    if (window_ != nullptr)
        RemoveWindowSubclass(window_, &WindowSubclass::Procedure, 1);
}

LRESULT CALLBACK WindowSubclass::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                           DWORD_PTR self)
{
    auto* subclass = reinterpret_cast<WindowSubclass*>(self);
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, &WindowSubclass::Procedure, id);
        subclass->window_ = nullptr;
        return DefSubclassProc(window, message, wParam, lParam);
    }
    if (const std::optional<LRESULT> answer = subclass->handler_(window, message, wParam, lParam))
        return *answer;
    return DefSubclassProc(window, message, wParam, lParam);
}
