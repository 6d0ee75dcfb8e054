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
    : document_(document), view_(view), editing_(document, view)
{}

// ---- The clipboard ---------------------------------------------------------------

void LogViewEditor::Copy()
{
    if (Cursor().hasSelection())
        Win32Clipboard::SetText(view_.Window(), Cursor().selectedText());
}

void LogViewEditor::Cut()
{
    if (Cursor().hasSelection() && Win32Clipboard::SetText(view_.Window(), Cursor().selectedText()))
        DeleteSelection();
}

void LogViewEditor::Paste()
{
    const std::optional<std::u16string> pasted = Win32Clipboard::Text(view_.Window());
    if (pasted && !pasted->empty())
        editing_.Insert(*pasted, LogHistory::Kind::Other);
}

// ---- Input ---------------------------------------------------------------------

bool LogViewEditor::KeyDown(UINT key, bool control, bool shift)
{
    using Removal = LogEditing::Removal;
    const auto move = [&](LogCaretMove caretMove) {
        editing_.Move(caretMove, shift);
        return true;
    };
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
        else
            editing_.Remove(control ? Removal::NextWord : Removal::NextChar);
        return true;
    case VK_BACK: editing_.Remove(control ? Removal::PreviousWord : Removal::PreviousChar); return true;
    case VK_RETURN: editing_.Insert(u"\n", LogHistory::Kind::Other); return true;
    case VK_LEFT: return move(control ? LogCaretMove::PreviousWord : LogCaretMove::PreviousChar);
    case VK_RIGHT: return move(control ? LogCaretMove::NextWord : LogCaretMove::NextChar);
    case VK_UP: return move(LogCaretMove::PreviousRow);
    case VK_DOWN: return move(LogCaretMove::NextRow);
    case VK_HOME: return move(control ? LogCaretMove::DocumentStart : LogCaretMove::RowStart);
    case VK_END: return move(control ? LogCaretMove::DocumentEnd : LogCaretMove::RowEnd);
    case VK_PRIOR: return move(LogCaretMove::PreviousPage);
    case VK_NEXT: return move(LogCaretMove::NextPage);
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
    editing_.Insert(typed, LogHistory::Kind::Typing);
}

void LogViewEditor::MouseDown(POINT point, bool shift)
{
    editing_.Press(view_.Hit(point), shift);
}

void LogViewEditor::MouseMove(POINT point)
{
    if (!editing_.Selecting())
        return;
    // Dragging beyond the top or the bottom scrolls on a row at a time.
    view_.ScrollTowards(point);
    editing_.DragTo(view_.Hit(point));
}

void LogViewEditor::DoubleClick(POINT point)
{
    editing_.SelectWordAt(view_.Hit(point));
}

void LogViewEditor::ContextMenu(POINT screen, POINT caretPoint)
{
    const OwnedMenu menu(CreatePopupMenu());
    if (!menu)
        return;
    const bool selected = Cursor().hasSelection();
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
