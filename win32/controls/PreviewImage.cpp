#include "PreviewImage.h"

#include <algorithm>
#include <string>

#include <oleacc.h>

#include "ChildWindow.h"
#include "JpegDecode.h"
#include "WindowLayout.h"

namespace {

constexpr wchar_t kPreviewClassName[] = L"OrrindalePreview";
constexpr UINT_PTR kPreviewFrameTimer = 1;

void RegisterPreviewClass()
{
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kPreviewClassName;
        return RegisterClassExW(&windowClass);
    }();
    (void)atom;
}

}  // namespace

PreviewImage::PreviewImage(HWND parent, int controlId, const RECT& place)
    : accessible_(std::make_shared<AccessibleAnnotation>())
{
    accessible_->name = L"Preview";
    accessible_->role = ROLE_SYSTEM_GRAPHIC;
    // Read when asked: a run shows thousands of pictures a second.
    accessible_->description = [this] { return Description(); };
    RegisterPreviewClass();
    handle_ = MakeChildWindow(0, kPreviewClassName, L"", 0, place, parent, controlId);
    if (handle_ == nullptr)
        return;
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PreviewImage::Procedure));
}

PreviewImage::~PreviewImage()
{
    if (handle_ != nullptr && IsWindow(handle_)) {
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
    }
}

void PreviewImage::ShowPicture(const orrindale::HeaderPicture& picture)
{
    picture_ = picture;
    decoded_ = false;
    if (!framePending_ && SetTimer(handle_, kPreviewFrameTimer, kFrameInterval, nullptr) != 0)
        framePending_ = true;
}

void PreviewImage::ClearPicture()
{
    if (framePending_)
        KillTimer(handle_, kPreviewFrameTimer);
    framePending_ = false;
    picture_ = orrindale::HeaderPicture();
    decoded_ = false;
    InvalidateRect(handle_, nullptr, FALSE);
}

std::wstring PreviewImage::Description() const
{
    if (picture_.Empty())
        return L"No picture";
    return L"Header picture, " + std::to_wstring(picture_.Width()) + L" by " + std::to_wstring(picture_.Height()) +
           L" pixels";
}

void PreviewImage::Place(const RECT& place)
{
    MoveChildWindow(handle_, place);
    InvalidateRect(handle_, nullptr, FALSE);
}

LRESULT CALLBACK PreviewImage::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<PreviewImage*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->handle_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->Message(message, wParam, lParam);
}

LRESULT PreviewImage::Message(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND: return 1;  // the paint fills the whole box
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (const HDC dc = BeginPaint(handle_, &paint)) {
            Paint(dc);
            EndPaint(handle_, &paint);
        }
        return 0;
    }
    case WM_PRINTCLIENT: Paint(reinterpret_cast<HDC>(wParam)); return 0;
    case WM_TIMER:
        if (wParam != kPreviewFrameTimer)
            break;
        KillTimer(handle_, kPreviewFrameTimer);
        framePending_ = false;
        InvalidateRect(handle_, nullptr, FALSE);
        return 0;
    case WM_GETOBJECT:
        if (const auto answer = AnswerGetObject(handle_, wParam, lParam, accessible_))
            return *answer;
        break;
    default: break;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

void PreviewImage::Decode()
{
    // The last picture's rows go before the next is decoded, so the two never
    // take memory together.
    bgrRows_ = {};
    width_ = height_ = 0;
    decoded_ = true;
    if (picture_.Empty())
        return;
    orrindale::DecodeBounds bounds;  // the box's own 460 x 215, in 96-dpi pixels
    const orrindale::DecodedPicture pixels = orrindale::DecodeJpeg(picture_.Data(), bounds);
    const std::size_t rowBytes = std::size_t(pixels.width) * 3;
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.rgb.size() < rowBytes * std::size_t(pixels.height))
        return;
    const std::size_t stride = (rowBytes + 3) & ~std::size_t{3};
    bgrRows_.assign(stride * std::size_t(pixels.height), 0);
    for (int y = 0; y < pixels.height; ++y) {
        const std::uint8_t* from = pixels.rgb.data() + rowBytes * std::size_t(y);
        std::uint8_t* to = bgrRows_.data() + stride * std::size_t(y);
        for (int x = 0; x < pixels.width; ++x, from += 3, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
    width_ = pixels.width;
    height_ = pixels.height;
}

void PreviewImage::Paint(HDC dc)
{
    if (!decoded_)
        Decode();
    RECT client{};
    GetClientRect(handle_, &client);
    const UINT dpi = DpiOfWindow(handle_);
    const int shownWidth = Scaled(width_, dpi);
    const int shownHeight = Scaled(height_, dpi);
    // The window's colour beyond the picture, not under it: no flicker.
    const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    const RECT right{std::min<LONG>(shownWidth, client.right), 0, client.right, client.bottom};
    const RECT below{0, std::min<LONG>(shownHeight, client.bottom), std::min<LONG>(shownWidth, client.right),
                     client.bottom};
    FillRect(dc, &right, face);
    FillRect(dc, &below, face);
    if (width_ == 0 || height_ == 0)
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    if (dpi == 96) {
        SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                          static_cast<UINT>(height_), bgrRows_.data(), &info, DIB_RGB_COLORS);
        return;
    }
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, 0, 0, shownWidth, shownHeight, 0, 0, width_, height_, bgrRows_.data(), &info, DIB_RGB_COLORS,
                  SRCCOPY);
}
