#include "ChildWindow.h"

HWND MakeChildWindow(DWORD exStyle, const wchar_t* className, const std::wstring& text, DWORD style, const RECT& place,
                     HWND parent, int controlId)
{
    return CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                           place.right - place.left, place.bottom - place.top, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), GetModuleHandleW(nullptr),
                           nullptr);
}

void MoveChildWindow(HWND window, const RECT& place)
{
    SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}
