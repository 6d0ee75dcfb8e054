#include "FolderField.h"

#include <algorithm>
#include <span>
#include <vector>

#include <oleacc.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <windowsx.h>

#include "ChildWindow.h"
#include "FolderDialog.h"
#include "FolderFieldRules.h"
#include "WideText.h"

namespace {

// A message the field posts itself, so that a screen reader's press returns
// before the dialog opens.
constexpr UINT kBrowseMessage = WM_APP + 20;

// The clipboard's text, nothing when it holds none.
std::optional<std::wstring> ClipboardText(HWND owner)
{
    if (!OpenClipboard(owner))
        return std::nullopt;
    std::optional<std::wstring> text;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = std::wstring(chars, wcsnlen(chars, GlobalSize(data) / sizeof(wchar_t)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

struct IconDestroy {
    void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};

// The width of the button at the field's right end: square in the field's
// inner height.
int ButtonWidth(const RECT& place)
{
    const int inner = (place.bottom - place.top) - 2 * GetSystemMetrics(SM_CYEDGE);
    return std::max(inner, 8);
}

}  // namespace

FolderField::FolderField(HWND parent, int controlId, int buttonId, const RECT& place)
    : askForFolder(&AskForFolder),
      accessible_(std::make_shared<AccessibleAnnotation>()),
      buttonAccessible_(std::make_shared<AccessibleAnnotation>()),
      edit_(MakeChildWindow(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_TABSTOP | WS_CLIPCHILDREN | ES_LEFT | ES_AUTOHSCROLL, place, parent, controlId)),
      // A static of its own drawing, which a click does not give the focus;
      // SS_NOTIFY so that the mouse reaches it.
      button_(MakeChildWindow(0, L"STATIC", L"Browse for a folder", SS_NOTIFY, RECT{}, edit_, buttonId)),
      editSubclass_(edit_,
                    [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
                        return EditMessage(message, wParam, lParam);
                    }),
      buttonSubclass_(button_, [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
          return ButtonMessage(window, message, wParam, lParam);
      })
{
    accessible_->name = L"Target folder";
    accessible_->description = [] { return std::wstring(L"Alt+Down opens the folder dialog"); };
    buttonAccessible_->name = L"Browse for a folder";
    buttonAccessible_->role = ROLE_SYSTEM_PUSHBUTTON;
    buttonAccessible_->defaultAction = L"Press";
    buttonAccessible_->press = [this] { PostMessageW(edit_, kBrowseMessage, 0, 0); };
    // Completion of folder names as they are typed; without COM on the
    // thread there is none, and the field works without it.
    SHAutoComplete(edit_, SHACF_FILESYS_DIRS);
    DragAcceptFiles(edit_, TRUE);
    Place(place);
}

std::wstring FolderField::Text() const
{
    return WindowText(edit_);
}

void FolderField::SetText(const std::wstring& text)
{
    SetWindowTextW(edit_, text.c_str());
    SendMessageW(edit_, EM_SETSEL, 0, 0);
}

void FolderField::Place(const RECT& place)
{
    MoveChildWindow(edit_, place);
    RECT inner{};
    GetClientRect(edit_, &inner);
    const int width = ButtonWidth(place);
    MoveChildWindow(button_, RECT{inner.right - width, inner.top, inner.right, inner.bottom});
    // The text stops short of the button.
    SendMessageW(edit_, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, width + 1));
}

void FolderField::Browse()
{
    const std::wstring start = FolderDialogStart(Text(), lastChosen_);
    const std::optional<std::wstring> chosen = askForFolder(GetAncestor(edit_, GA_ROOT), start);
    if (!chosen || chosen->empty())
        return;
    lastChosen_ = *chosen;
    SetText(*chosen);
}

void FolderField::Drop(HDROP drop)
{
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::u16string> items;
    items.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
        items.push_back(U16Of(path));
    }
    DragFinish(drop);
    if (const std::optional<std::u16string> folder = FolderOfDrop(items))
        SetText(WideOfU16(*folder));
}

void FolderField::PasteFirstLine()
{
    const std::optional<std::wstring> pasted = ClipboardText(edit_);
    if (!pasted)
        return;
    std::u16string text = U16Of(*pasted);
    std::ptrdiff_t cursor = static_cast<std::ptrdiff_t>(text.size());
    KeepFirstLineOfInsertion(text, cursor);
    // As a replacement of the selection, so that undo takes it back.
    SendMessageW(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(WideOfU16(text).c_str()));
}

std::optional<LRESULT> FolderField::EditMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PASTE: PasteFirstLine(); return 0;
    case WM_DROPFILES: Drop(reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_DOWN) {
            Browse();
            return 0;
        }
        return std::nullopt;
    case kBrowseMessage: Browse(); return 0;
    case WM_GETOBJECT: return AnswerGetObject(edit_, wParam, lParam, accessible_);
    default: return std::nullopt;
    }
}

std::optional<LRESULT> FolderField::ButtonMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto inside = [window](LPARAM at) {
        RECT client{};
        GetClientRect(window, &client);
        const POINT point{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
        return PtInRect(&client, point) != FALSE;
    };
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (const HDC dc = BeginPaint(window, &paint)) {
            PaintButton(dc);
            EndPaint(window, &paint);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetCapture(window);
        tracking_ = true;
        pressed_ = true;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (tracking_ && pressed_ != inside(lParam)) {
            pressed_ = !pressed_;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONUP: {
        const bool click = tracking_ && inside(lParam);
        ReleaseCapture();  // WM_CAPTURECHANGED ends the tracking
        if (click)
            Browse();
        return 0;
    }
    case WM_CAPTURECHANGED:
        tracking_ = false;
        pressed_ = false;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_GETOBJECT: return AnswerGetObject(window, wParam, lParam, buttonAccessible_);
    default: return std::nullopt;
    }
}

void FolderField::PaintButton(HDC dc)
{
    RECT client{};
    GetClientRect(button_, &client);
    DrawFrameControl(dc, &client, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed_ ? DFCS_PUSHED : 0));
    SHSTOCKICONINFO stock{};
    stock.cbSize = sizeof stock;
    if (FAILED(SHGetStockIconInfo(SIID_FOLDER, SHGSI_ICON | SHGSI_SMALLICON, &stock)) || stock.hIcon == nullptr)
        return;
    const std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroy> icon(stock.hIcon);
    const int side = std::min({int(client.right) - 4, int(client.bottom) - 4, GetSystemMetrics(SM_CXSMICON)});
    const int shift = pressed_ ? 1 : 0;
    DrawIconEx(dc, (client.right - side) / 2 + shift, (client.bottom - side) / 2 + shift, icon.get(), side, side, 0,
               nullptr, DI_NORMAL);
}
