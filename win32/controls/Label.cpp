#include "Label.h"

#include <algorithm>

#include "ChildWindow.h"
#include "WideText.h"

Label::Label(HWND parent, int controlId, const std::wstring& text, const RECT& place)
    : handle_(MakeChildWindow(0, L"STATIC", text, SS_LEFT | SS_NOPREFIX, place, parent, controlId))
{}

void Label::Place(const RECT& place)
{
    RECT widened = place;
    if (const HDC dc = GetDC(handle_)) {
        const auto font = reinterpret_cast<HFONT>(SendMessageW(handle_, WM_GETFONT, 0, 0));
        const HGDIOBJ before = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
        const std::wstring text = WindowText(handle_);
        SIZE extent{};
        if (GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent))
            widened.right = std::max(widened.right, widened.left + extent.cx);
        SelectObject(dc, before);
        ReleaseDC(handle_, dc);
    }
    MoveChildWindow(handle_, widened);
}
