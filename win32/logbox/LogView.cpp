#include "LogView.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include <windowsx.h>

#include "GdiObjects.h"
#include "LogDocument.h"
#include "LogViewAccessible.h"
#include "LogViewEditor.h"
#include "LogViewLayout.h"
#include "LogViewport.h"
#include "UniscribeTextBoundaries.h"

namespace {

constexpr wchar_t kClassName[] = L"OrrindaleLogView";
constexpr UINT_PTR kFrameTimer = 1;
// A screen reader asks for the value at every change the box tells of; a
// full run's text is tens of megabytes, so past this many units it gets the
// last lines, which are what a change told of.
constexpr LogDocument::Index kMaxAccessibleValue = 64 * 1024;

}  // namespace

struct LogView::State final : private LogViewEditor::View, private LogViewAccessible::Source {
    using Index = LogDocument::Index;
    using Position = LogDocument::Position;

    HWND handle = nullptr;
    UniscribeTextBoundaries boundaries;  // where characters and words begin, for document
    LogDocument document{boundaries};
    LogViewLayout layout;
    LogViewport viewport{document, layout};
    LogViewEditor editor{document, *this};
    LogViewAccessible::Reference accessible;
    bool linesWaiting = false;  // lines appended since the view caught up
    bool caretMade = false;     // the system caret is this box's
    int wheelRemainder = 0;     // a wheel's delta short of a notch

    ~State()
    {
        if (accessible)
            accessible->Detach();
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void RegisterClassOnce();
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void CatchUp();
    void SyncScrollBar();
    void Scrolled() { SyncScrollBar(), Repaint(); }
    void Repaint();
    void PlaceCaret();
    void MakeCaret();
    void Paint();
    void Scroll(int request);
    void Wheel(int delta);
    LRESULT GetText(WPARAM size, wchar_t* buffer) const;
    Index TextLength() const;  // of the text as an edit gives it, its breaks CRLF
    Index EditOffsetOf(Position position) const { return document.offsetOf(position) + position.line; }
    Position PositionAtEditOffset(Index offset) const;
    void NotifyValueChanged() const;

    // LogViewEditor::View
    HWND Window() const override { return handle; }
    std::unique_ptr<LaidOutLine> LayOutLine(Index line) const override
    {
        return std::make_unique<LineLayout>(viewport.LayoutLine(line));
    }
    int PageRows() const override { return viewport.PageRows(); }
    Position Hit(POINT point) const override { return viewport.Hit(point); }
    void ScrollRows(int rows) override
    {
        viewport.SetValue(viewport.Value() + rows);
        Scrolled();
    }
    void ScrollTowards(POINT point) override
    {
        if (point.y < 0)
            ScrollRows(-1);
        else if (point.y > viewport.Height())
            ScrollRows(1);
    }
    void EnsureCaretVisible() override
    {
        if (linesWaiting)
            CatchUp();
        viewport.EnsureVisible(editor.Cursor().caret());
        Scrolled();
    }
    void TextChanging() override {}
    void TextChanged(const LogDocument::Change&) override
    {
        linesWaiting = false;
        viewport.Update();
        Scrolled();
        NotifyValueChanged();
    }
    void CaretMoved() override { Repaint(); }

    // LogViewAccessible::Source
    std::u16string AccessibleValue() const override;
};

// ---- The window class ---------------------------------------------------------------

void LogView::State::RegisterClassOnce()
{
    WNDCLASSEXW windowClass{};
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kClassName, &windowClass))
        return;
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;  // a double click selects a word
    windowClass.lpfnWndProc = &State::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM));
    windowClass.hbrBackground = nullptr;  // painted whole in WM_PAINT, with no flicker
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
}

LRESULT CALLBACK LogView::State::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* state = static_cast<State*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        state->handle = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    }
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!state)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        state->handle = nullptr;
        if (state->accessible)
            state->accessible->Detach();
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return state->Handle(message, wParam, lParam);
}

LogView::LogView(HWND parent, int controlId, const RECT& place) : state_(std::make_unique<State>())
{
    State::RegisterClassOnce();
    CreateWindowExW(WS_EX_CLIENTEDGE, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, place.left,
                    place.top, place.right - place.left, place.bottom - place.top, parent,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), GetModuleHandleW(nullptr), state_.get());
    if (state_->handle)
        state_->SyncScrollBar();
}

LogView::~LogView()
{
    if (state_->handle)
        DestroyWindow(state_->handle);
}

HWND LogView::Handle() const noexcept
{
    return state_->handle;
}

// ---- The program's side ---------------------------------------------------------------

void LogView::AppendLine(std::string_view utf8)
{
    // The cursor and the selection stay where they are; the view catches up later.
    state_->document.appendLine(utf8);
    if (!state_->linesWaiting && state_->handle) {
        state_->linesWaiting = true;
        SetTimer(state_->handle, kFrameTimer, kFrameInterval, nullptr);
    }
}

std::u16string LogView::Text() const
{
    return state_->document.toPlainText();
}

void LogView::Flush()
{
    if (state_->linesWaiting)
        state_->CatchUp();
}

std::ptrdiff_t LogView::LineCount() const
{
    return state_->document.lineCount();
}

std::u16string LogView::SelectedText() const
{
    return state_->editor.Cursor().selectedText();
}

int LogView::RowCount(std::ptrdiff_t line) const
{
    return state_->viewport.LayoutLine(line).Rows();
}

// ---- The view ------------------------------------------------------------------------

void LogView::State::CatchUp()
{
    linesWaiting = false;
    KillTimer(handle, kFrameTimer);
    viewport.Update();
    Scrolled();
    NotifyValueChanged();
}

void LogView::State::NotifyValueChanged() const
{
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, handle, OBJID_CLIENT, CHILDID_SELF);
}

void LogView::State::SyncScrollBar()
{
    // The bar's range is 0..Maximum in lines: Windows takes it as
    // nMax - nPage + 1, and always shows the bar, disabled when all is in view.
    const int page = viewport.PageRows();
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nPage = static_cast<UINT>(page);
    info.nMax = static_cast<int>(std::min<Index>(viewport.Maximum(), INT_MAX - page)) + page - 1;
    info.nPos = static_cast<int>(std::min<Index>(viewport.Value(), INT_MAX - page));
    SetScrollInfo(handle, SB_VERT, &info, TRUE);
}

void LogView::State::Repaint()
{
    InvalidateRect(handle, nullptr, FALSE);
    PlaceCaret();
}

void LogView::State::MakeCaret()
{
    if (caretMade)
        DestroyCaret();
    caretMade = CreateCaret(handle, nullptr, 1, layout.RowHeight()) != FALSE;
    PlaceCaret();
    if (caretMade)
        ShowCaret(handle);
}

void LogView::State::PlaceCaret()
{
    if (!caretMade)
        return;
    const std::optional<RECT> caret = viewport.CaretRect(editor.Cursor().caret());
    // Off the box while its line is scrolled away.
    if (caret)
        SetCaretPos(caret->left, caret->top);
    else
        SetCaretPos(-1000, -1000);
}

void LogView::State::Paint()
{
    PAINTSTRUCT paint{};
    const HDC target = BeginPaint(handle, &paint);
    RECT client{};
    GetClientRect(handle, &client);
    // Drawn off screen and copied whole, so that a line is never seen half drawn.
    const OwnedDc buffer(CreateCompatibleDC(target));
    const OwnedBitmap bitmap(
        CreateCompatibleBitmap(target, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom)));
    {
        const SelectedObject selectedBitmap(buffer.get(), bitmap.get());
        FillRect(buffer.get(), &client, GetSysColorBrush(COLOR_WINDOW));
        const LogViewLayout::Colours colours{GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOW),
                                             GetSysColor(COLOR_HIGHLIGHTTEXT), GetSysColor(COLOR_HIGHLIGHT)};
        const auto [from, to] = editor.Cursor().selection();
        for (const LogViewport::Shown& s : viewport.ShownLines()) {
            if (s.top >= paint.rcPaint.bottom || s.top + s.layout.Height() <= paint.rcPaint.top)
                continue;
            Index selectedFrom = 0;
            Index selectedTo = 0;
            if (from != to && s.line >= from.line && s.line <= to.line) {
                selectedFrom = s.line == from.line ? from.column : 0;
                selectedTo = s.line == to.line ? to.column : static_cast<Index>(s.layout.text.size());
            }
            const bool breakSelected = from != to && s.line >= from.line && s.line < to.line;
            layout.Paint(buffer.get(), s.layout, LogViewport::kMargin, static_cast<int>(s.top), selectedFrom,
                         selectedTo, breakSelected, colours);
        }
        BitBlt(target, paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right - paint.rcPaint.left,
               paint.rcPaint.bottom - paint.rcPaint.top, buffer.get(), paint.rcPaint.left, paint.rcPaint.top, SRCCOPY);
    }
    EndPaint(handle, &paint);
}

void LogView::State::Scroll(int request)
{
    if (linesWaiting)
        CatchUp();
    const int page = viewport.PageRows();
    Index value = viewport.Value();
    switch (request) {
    case SB_LINEUP: --value; break;
    case SB_LINEDOWN: ++value; break;
    case SB_PAGEUP: value -= page; break;
    case SB_PAGEDOWN: value += page; break;
    case SB_TOP: value = 0; break;
    case SB_BOTTOM: value = viewport.Maximum(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The 32-bit place, not the message's 16 bits.
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        GetScrollInfo(handle, SB_VERT, &info);
        value = info.nTrackPos;
        break;
    }
    default: return;
    }
    viewport.SetValue(value);
    Scrolled();
}

void LogView::State::Wheel(int delta)
{
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    wheelRemainder += delta;
    const int notches = wheelRemainder / WHEEL_DELTA;
    wheelRemainder %= WHEEL_DELTA;
    if (notches == 0)
        return;
    const int rows = lines == WHEEL_PAGESCROLL ? viewport.PageRows() : static_cast<int>(lines);
    ScrollRows(-notches * rows);
}

// ---- What tools that read an edit box ask ----------------------------------------------

LogView::State::Index LogView::State::TextLength() const
{
    return document.characterCount() + std::max<Index>(0, document.lineCount() - 1);
}

LogView::State::Position LogView::State::PositionAtEditOffset(Index offset) const
{
    // The last line that starts at or before offset, its breaks counted as two.
    Index low = 0;
    Index high = std::max<Index>(0, document.lineCount() - 1);
    while (low < high) {
        const Index middle = (low + high + 1) / 2;
        if (EditOffsetOf({middle, 0}) <= offset)
            low = middle;
        else
            high = middle - 1;
    }
    return document.clamped({low, std::max<Index>(0, offset - EditOffsetOf({low, 0}))});
}

LRESULT LogView::State::GetText(WPARAM size, wchar_t* buffer) const
{
    if (!buffer || size == 0)
        return 0;
    // Only as many lines as fit are read, however long the log.
    const std::size_t room = size - 1;
    std::size_t written = 0;
    for (Index i = 0; i < document.lineCount() && written < room; ++i) {
        if (i > 0) {
            for (const wchar_t c : {L'\r', L'\n'}) {
                if (written < room)
                    buffer[written++] = c;
            }
        }
        const std::u16string line = document.line(i);
        const std::size_t count = std::min(line.size(), room - written);
        std::copy_n(line.data(), count, reinterpret_cast<char16_t*>(buffer) + written);
        written += count;
    }
    buffer[written] = L'\0';
    return static_cast<LRESULT>(written);
}

std::u16string LogView::State::AccessibleValue() const
{
    // The last lines that fit, CRLF-joined as the edit's text is.
    Index first = document.lineCount();
    Index units = 0;
    while (first > 0) {
        const Index length = static_cast<Index>(document.line(first - 1).size()) + 2;
        if (units + length > kMaxAccessibleValue && first < document.lineCount())
            break;
        units += length;
        --first;
    }
    std::u16string value;
    for (Index i = first; i < document.lineCount(); ++i) {
        if (i > first)
            value += u"\r\n";
        value += document.line(i);
    }
    return value;
}

// ---- Messages ---------------------------------------------------------------------------

LRESULT LogView::State::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto point = [lParam] { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; };
    switch (message) {
    case WM_SIZE:
        viewport.Resize(LOWORD(lParam), HIWORD(lParam));
        Scrolled();
        return 0;
    case WM_SETFONT:
        layout.SetFont(reinterpret_cast<HFONT>(wParam));
        viewport.Update();
        SyncScrollBar();
        if (caretMade)
            MakeCaret();
        if (LOWORD(lParam))
            Repaint();
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(layout.Font());
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(); return 0;
    case WM_TIMER:
        if (wParam != kFrameTimer)
            break;
        CatchUp();
        return 0;
    case WM_VSCROLL: Scroll(LOWORD(wParam)); return 0;
    case WM_MOUSEWHEEL: Wheel(GET_WHEEL_DELTA_WPARAM(wParam)); return 0;
    case WM_SETFOCUS: MakeCaret(); return 0;
    case WM_KILLFOCUS:
        if (caretMade)
            DestroyCaret();
        caretMade = false;
        return 0;
    case WM_GETDLGCODE: {
        // Tab is the dialog's, to move the focus on; Enter, the arrows and
        // the characters are the box's.
        LRESULT code = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
        const auto* pending = reinterpret_cast<const MSG*>(lParam);
        if (pending && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_KEYDOWN:
        if (editor.KeyDown(static_cast<UINT>(wParam), GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0))
            return 0;
        break;
    case WM_CHAR: editor.Character(static_cast<wchar_t>(wParam)); return 0;
    case WM_LBUTTONDOWN:
        SetFocus(handle);
        SetCapture(handle);
        editor.MouseDown(point(), (wParam & MK_SHIFT) != 0);
        return 0;
    case WM_MOUSEMOVE:
        if (editor.Selecting())
            editor.MouseMove(point());
        return 0;
    case WM_LBUTTONUP:
        editor.MouseUp();
        if (GetCapture() == handle)
            ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED: editor.MouseUp(); return 0;
    case WM_LBUTTONDBLCLK:
        SetFocus(handle);
        editor.DoubleClick(point());
        return 0;
    case WM_CONTEXTMENU: {
        const std::optional<RECT> caret = viewport.CaretRect(editor.Cursor().caret());
        editor.ContextMenu(point(), caret ? POINT{caret->left, caret->bottom} : POINT{0, 0});
        return 0;
    }
    case WM_COPY: editor.Copy(); return 0;
    case WM_CUT: editor.Cut(); return 0;
    case WM_PASTE: editor.Paste(); return 0;
    case WM_CLEAR: editor.DeleteSelection(); return 0;
    case WM_UNDO:
    case EM_UNDO: editor.Undo(); return TRUE;
    case EM_CANUNDO: return editor.CanUndo();
    case WM_GETTEXT: return GetText(wParam, reinterpret_cast<wchar_t*>(lParam));
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(TextLength());
    case EM_GETLINECOUNT:
        // The log's lines, not its wrapped rows: counting those would lay out every line.
        return static_cast<LRESULT>(std::max<Index>(1, document.lineCount()));
    case EM_GETSEL: {
        const auto [from, to] = editor.Cursor().selection();
        const auto start = static_cast<DWORD>(EditOffsetOf(from));
        const auto end = static_cast<DWORD>(EditOffsetOf(to));
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = start;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = end;
        return static_cast<LRESULT>(std::min<DWORD>(start, 0xFFFF) | (std::min<DWORD>(end, 0xFFFF) << 16));
    }
    case EM_SETSEL: {
        // As an edit box: -1 as the start takes the selection away, and -1
        // as the end (or any end past the text) is the text's end.
        const auto start = static_cast<Index>(static_cast<int>(wParam));
        const auto end = static_cast<Index>(static_cast<int>(lParam));
        const Position caret = end < 0 ? document.end() : PositionAtEditOffset(end);
        const Position anchor = start < 0 ? caret : PositionAtEditOffset(start);
        editor.Select(anchor, caret);
        return 0;
    }
    case WM_GETOBJECT:
        if (static_cast<LONG>(lParam) == static_cast<LONG>(OBJID_CLIENT)) {
            if (!accessible)
                accessible = LogViewAccessible::Create(*this);
            if (accessible)
                return LresultFromObject(IID_IAccessible, wParam, accessible.get());
        }
        break;
    default: break;
    }
    return DefWindowProcW(handle, message, wParam, lParam);
}
