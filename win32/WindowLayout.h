#pragma once
#include <windows.h>

// Where everything goes, in client pixels at 96 dpi, and its scaling to the
// window's DPI as Windows scales a per-monitor aware window.
struct Place96 {
    int left;
    int top;
    int width;
    int height;
};

namespace WindowLayout {
inline constexpr SIZE kClient{864, 263};
inline constexpr POINT kWindowTopLeft{321, 288};
inline constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
inline constexpr DWORD kExStyle = 0;

inline constexpr Place96 kImage1{8, 8, 460, 215};
inline constexpr Place96 kLbl1{488, 48, 52, 13};
inline constexpr Place96 kLbl2{688, 48, 10, 13};
inline constexpr Place96 kBtn1{704, 8, 75, 25};
inline constexpr Place96 kJvMemo1{480, 72, 377, 153};
inline constexpr Place96 kJvProgressBar1{8, 232, 849, 25};
inline constexpr Place96 kSe1{552, 40, 129, 22};
inline constexpr Place96 kSe2{704, 40, 153, 22};
inline constexpr Place96 kBtn2{784, 8, 75, 25};
inline constexpr Place96 kJvDirectoryEdit1{488, 8, 193, 21};
}  // namespace WindowLayout

// A length at 96 dpi at dpi, rounded as Windows rounds (MulDiv).
int Scaled(int length, UINT dpi) noexcept;
// A place at 96 dpi as a rectangle at dpi.
RECT Scaled(const Place96& place, UINT dpi) noexcept;

// The window's DPI: GetDpiForWindow where the system has it, 96 otherwise.
UINT DpiOfWindow(HWND window) noexcept;

// The outer size of a window of the layout's style whose client area is
// client (already at dpi).
SIZE WindowSizeFor(SIZE client, UINT dpi) noexcept;

// Where a window at `window` goes to lie within area: moved along each axis
// only as far as it must, starting where the area starts along an axis where
// it is larger.
POINT PlaceWithin(const RECT& window, const RECT& area) noexcept;
