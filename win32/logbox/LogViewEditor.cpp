#include "LogViewEditor.h"

#include <memory>
#include <optional>
#include <type_traits>

#include "Win32Clipboard.h"

namespace {

struct DestroyMenuHandle {
    void operator()(HMENU menu) const noexcept { DestroyMenu(menu); }
};
using OwnedMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, DestroyMenuHandle>;

// The context menu's commands, as an edit box's.
enum MenuCommand : UINT { kUndo = 1, kCut, kCopy, kPaste, kDelete, kSelectAll };

}  // namespace

LogViewEditor::LogViewEditor(LogDocument& document, View& view)
    : document_(document), view_(view), cursor_(document), moves_(document, view)
{}

// ---- Editing -------------------------------------------------------------------

template <typename MakeChange> void LogViewEditor::Edit(LogHistory::Kind kind, MakeChange&& makeChange)
{
    std::optional<LogDocument::Change> change = makeChange();
    if (!change)
        return;
    history_.record(std::move(*change), kind);
    Changed();
}

void LogViewEditor::Changed()
{
    moves_.ForgetGoal();
    view_.TextChanged();
    view_.EnsureCaretVisible();
    view_.CaretMoved();
}

void LogViewEditor::Insert(std::u16string_view text, LogHistory::Kind kind)
{
    Edit(kind, [&] { return cursor_.insertText(text); });
}

void LogViewEditor::Undo()
{
    if (history_.undo(cursor_))
        Changed();
}

void LogViewEditor::Redo()
{
    if (history_.redo(cursor_))
        Changed();
}

void LogViewEditor::Copy()
{
    if (cursor_.hasSelection())
        Win32Clipboard::SetText(view_.Window(), cursor_.selectedText());
}

void LogViewEditor::Cut()
{
    if (cursor_.hasSelection() && Win32Clipboard::SetText(view_.Window(), cursor_.selectedText()))
        DeleteSelection();
}

void LogViewEditor::Paste()
{
    const std::optional<std::u16string> pasted = Win32Clipboard::Text(view_.Window());
    if (pasted && !pasted->empty())
        Insert(*pasted, LogHistory::Kind::Other);
}

void LogViewEditor::DeleteSelection()
{
    Edit(LogHistory::Kind::Other, [&] { return cursor_.removeSelection(); });
}

// ---- Cursor and selection ------------------------------------------------------

void LogViewEditor::MoveCaret(Position position, bool keepAnchor)
{
    history_.endStep();
    cursor_.moveCaret(position, keepAnchor);
    view_.CaretMoved();
}

void LogViewEditor::SelectAll()
{
    if (document_.isEmpty())
        return;
    history_.endStep();
    cursor_.selectAll();
    view_.CaretMoved();
}

void LogViewEditor::Select(Position anchor, Position caret)
{
    moves_.ForgetGoal();
    history_.endStep();
    cursor_.moveCaret(anchor, false);
    cursor_.moveCaret(caret, true);
    view_.CaretMoved();
    view_.EnsureCaretVisible();
}

void LogViewEditor::MoveBy(LogCaretMove move, bool select)
{
    const LogCaretMoves::Moved moved = moves_.Make(move, cursor_, select);
    if (moved.scrolledRows != 0)
        view_.ScrollRows(moved.scrolledRows);
    MoveCaret(moved.caret, select);
    view_.EnsureCaretVisible();
}

// ---- Input ---------------------------------------------------------------------

bool LogViewEditor::KeyDown(UINT key, bool control, bool shift)
{
    using Kind = LogHistory::Kind;
    switch (key) {
    case 'A':
        if (!control)
            return false;
        SelectAll();
        return true;
    case 'C':
        if (!control)
            return false;
        Copy();
        return true;
    case 'X':
        if (!control)
            return false;
        Cut();
        return true;
    case 'V':
        if (!control)
            return false;
        Paste();
        return true;
    case 'Z':
        if (!control)
            return false;
        shift ? Redo() : Undo();
        return true;
    case 'Y':
        if (!control)
            return false;
        Redo();
        return true;
    case VK_INSERT:
        if (control && !shift)
            Copy();
        else if (shift && !control)
            Paste();
        return control != shift;
    case VK_DELETE:
        if (shift && !control)
            Cut();
        else if (control)
            Edit(Kind::DeletingForward, [&] { return cursor_.removeNextWord(); });
        else
            Edit(Kind::DeletingForward, [&] { return cursor_.removeNextChar(); });
        return true;
    case VK_BACK:
        if (control)
            Edit(Kind::DeletingBack, [&] { return cursor_.removePreviousWord(); });
        else
            Edit(Kind::DeletingBack, [&] { return cursor_.removePreviousChar(); });
        return true;
    case VK_RETURN: Insert(u"\n", Kind::Other); return true;
    case VK_LEFT: MoveBy(control ? LogCaretMove::PreviousWord : LogCaretMove::PreviousChar, shift); return true;
    case VK_RIGHT: MoveBy(control ? LogCaretMove::NextWord : LogCaretMove::NextChar, shift); return true;
    case VK_UP: MoveBy(LogCaretMove::PreviousRow, shift); return true;
    case VK_DOWN: MoveBy(LogCaretMove::NextRow, shift); return true;
    case VK_HOME: MoveBy(control ? LogCaretMove::DocumentStart : LogCaretMove::RowStart, shift); return true;
    case VK_END: MoveBy(control ? LogCaretMove::DocumentEnd : LogCaretMove::RowEnd, shift); return true;
    case VK_PRIOR: MoveBy(LogCaretMove::PreviousPage, shift); return true;
    case VK_NEXT: MoveBy(LogCaretMove::NextPage, shift); return true;
    default: return false;
    }
}

void LogViewEditor::Character(wchar_t unit)
{
    // Control characters (Tab, Enter's '\r', Ctrl+letters, Ctrl+Backspace's
    // DEL) type nothing: the keys they come from act on WM_KEYDOWN, or not at all.
    if (unit < 0x20 || unit == 0x7F)
        return;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        highSurrogate_ = unit;
        return;
    }
    std::u16string typed;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (!highSurrogate_)
            return;  // half a character: nothing to type
        typed += static_cast<char16_t>(highSurrogate_);
    }
    highSurrogate_ = 0;
    typed += static_cast<char16_t>(unit);
    Insert(typed, LogHistory::Kind::Typing);
}

void LogViewEditor::MouseDown(POINT point, bool shift)
{
    moves_.ForgetGoal();
    MoveCaret(view_.Hit(point), shift);
    selecting_ = true;
}

void LogViewEditor::MouseMove(POINT point)
{
    if (!selecting_)
        return;
    // Dragging beyond the top or the bottom scrolls on a row at a time.
    view_.ScrollTowards(point);
    MoveCaret(view_.Hit(point), true);
}

void LogViewEditor::DoubleClick(POINT point)
{
    moves_.ForgetGoal();
    history_.endStep();
    cursor_.selectWordAt(document_.clamped(view_.Hit(point)));
    view_.CaretMoved();
}

void LogViewEditor::ContextMenu(POINT screen, POINT caretPoint)
{
    const OwnedMenu menu(CreatePopupMenu());
    if (!menu)
        return;
    const bool selected = cursor_.hasSelection();
    const auto add = [&](UINT command, const wchar_t* label, bool enabled) {
        AppendMenuW(menu.get(), MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), command, label);
    };
    add(kUndo, L"&Undo", CanUndo());
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    add(kCut, L"Cu&t", selected);
    add(kCopy, L"&Copy", selected);
    add(kPaste, L"&Paste", Win32Clipboard::HasText());
    add(kDelete, L"&Delete", selected);
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    add(kSelectAll, L"Select &All", !document_.isEmpty());
    if (screen.x == -1 && screen.y == -1) {
        screen = caretPoint;
        ClientToScreen(view_.Window(), &screen);
    }
    const auto command = static_cast<UINT>(
        TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, view_.Window(), nullptr));
    switch (command) {
    case kUndo: Undo(); break;
    case kCut: Cut(); break;
    case kCopy: Copy(); break;
    case kPaste: Paste(); break;
    case kDelete: DeleteSelection(); break;
    case kSelectAll: SelectAll(); break;
    default: break;
    }
}
