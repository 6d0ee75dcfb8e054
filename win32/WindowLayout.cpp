#include "WindowLayout.h"

#include "WindowFit.h"

namespace {

// The per-monitor DPI functions came with Windows 10 1607; looked up, so that
// the program also starts where they are missing.
template <typename Function> Function User32Function(const char* name) noexcept
{
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

}  // namespace

int Scaled(int length, UINT dpi) noexcept
{
    return MulDiv(length, static_cast<int>(dpi), 96);
}

RECT Scaled(const Place96& place, UINT dpi) noexcept
{
    const int left = Scaled(place.left, dpi);
    const int top = Scaled(place.top, dpi);
    return RECT{left, top, left + Scaled(place.width, dpi), top + Scaled(place.height, dpi)};
}

UINT DpiOfWindow(HWND window) noexcept
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow == nullptr || window == nullptr)
        return 96;
    const UINT dpi = getDpiForWindow(window);
    return dpi != 0 ? dpi : 96;
}

SIZE WindowSizeFor(SIZE client, UINT dpi) noexcept
{
    using AdjustForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = User32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
    RECT outer{0, 0, client.cx, client.cy};
    if (adjustForDpi != nullptr)
        adjustForDpi(&outer, WindowLayout::kStyle, FALSE, WindowLayout::kExStyle, dpi);
    else
        AdjustWindowRectEx(&outer, WindowLayout::kStyle, FALSE, WindowLayout::kExStyle);
    return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

POINT PlaceWithin(const RECT& window, const RECT& area) noexcept
{
    return POINT{PlaceAlong(window.left, window.right - window.left, area.left, area.right - area.left),
                 PlaceAlong(window.top, window.bottom - window.top, area.top, area.bottom - area.top)};
}
