/*
 * Builds a frame window around a LogView and drives it with SendMessageW, so on the creating
 * thread each input has been handled when the call returns. Queued messages, such as timers and
 * paints, are dispatched by Pump, which the constructor runs once and tests call when they need
 * it.
 */
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

#include "LogView.h"

// A top-level window holding a LogView, shown on the test's display, and the
// input a user gives it, sent as the system would send it.
class ShownLogView {
public:
    explicit ShownLogView(int width = 300, int height = 200)
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"LogViewTestWindow";
        RegisterClassW(&windowClass);  // fails harmlessly once registered
        // The frame is larger than the box by 60 and 80, which leaves room for the offset of 10,
        // the borders and the caption.
        frame_ = CreateWindowExW(0, L"LogViewTestWindow", L"Log", WS_OVERLAPPEDWINDOW, 0, 0, width + 60, height + 80,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // 8 points at a fixed 96 dpi give -11 (10.67 rounded); the negative sign asks for
        // character height. The display's own dpi does not enter into it.
        font_ = CreateFontW(-MulDiv(8, 96, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
        view_ = std::make_unique<LogView>(frame_, 101, RECT{10, 10, 10 + width, 10 + height});
        SendMessageW(view_->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
        ShowWindow(frame_, SW_SHOW);
        SetFocus(view_->Handle());
        Pump();
    }
    ~ShownLogView()
    {
        // The keyboard state belongs to the thread, so a modifier left down would reach the next
        // test.
        SetModifiers(false, false);
        // The view goes before its parent frame, whose destruction would destroy child windows
        // too. The font goes last, after the windows that may draw with it.
        view_.reset();
        DestroyWindow(frame_);
        DeleteObject(font_);
    }
    ShownLogView(const ShownLogView&) = delete;
    ShownLogView& operator=(const ShownLogView&) = delete;

    LogView& View() { return *view_; }
    HWND Box() const { return view_->Handle(); }

    static void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // What GetKeyState reports to the box while a key is sent.
    static void SetModifiers(bool control, bool shift)
    {
        // The present state is read first so that other keys keep theirs; 0x80 is the bit that
        // marks a key as down.
        BYTE keys[256]{};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = control ? 0x80 : 0;
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(keys);
    }
    // Sends the key press alone: no WM_CHAR follows, as the message does not pass through
    // TranslateMessage. Text goes through Type.
    void Key(UINT key, bool control = false, bool shift = false)
    {
        SetModifiers(control, shift);
        SendMessageW(Box(), WM_KEYDOWN, key, 1);
        SetModifiers(false, false);
    }
    void Type(std::u16string_view text)
    {
        for (const char16_t unit : text)
            SendMessageW(Box(), WM_CHAR, unit, 1);
    }
    void Mouse(UINT message, int x, int y, WPARAM keys = 0) { SendMessageW(Box(), message, keys, MAKELPARAM(x, y)); }
    void Drag(POINT from, POINT to)
    {
        Mouse(WM_LBUTTONDOWN, from.x, from.y, MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, to.x, to.y, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, to.x, to.y);
    }

    SCROLLINFO ScrollBar() const
    {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        GetScrollInfo(Box(), SB_VERT, &info);
        return info;
    }
    // The first line shown, and the greatest it can be.
    int ScrollValue() const { return ScrollBar().nPos; }
    // The last position still fills a page: with nMax 99 and nPage 14 it is 86, where 86 to 99 are
    // shown.
    int ScrollMaximum() const
    {
        const SCROLLINFO info = ScrollBar();
        return info.nMax - static_cast<int>(info.nPage) + 1;
    }

private:
    HWND frame_ = nullptr;
    HFONT font_ = nullptr;
    std::unique_ptr<LogView> view_;
};
