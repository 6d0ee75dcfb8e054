#pragma once
#include <windows.h>

#include "LogDocument.h"
#include "LogEditing.h"

// The log's editing on Win32, apart from the window that shows it: the
// shared editing (LogEditing) driven by virtual keys, WM_CHAR's units, the
// mouse and the edit box's context menu, and the clipboard's text. What it
// needs of the box it asks the box, its View. The run's appends do not come
// through here.
class LogViewEditor {
public:
    using Index = LogDocument::Index;
    using Position = LogDocument::Position;

    // The window that shows the text, as the editor needs it.
    class View : public LogEditing::View {
    public:
        virtual HWND Window() const = 0;              // owns the clipboard's text and the menu
        virtual Position Hit(POINT point) const = 0;  // the place under a client point
        virtual void ScrollTowards(POINT point) = 0;  // a row, when a drag leaves the box

    protected:
        ~View() = default;
    };

    LogViewEditor(LogDocument& document, View& view);

    const LogCursor& Cursor() const { return editing_.Cursor(); }
    bool CanUndo() const { return editing_.CanUndo(); }
    bool CanRedo() const { return editing_.CanRedo(); }

    // A key down: whether the editor took it.
    bool KeyDown(UINT key, bool control, bool shift);
    // A character typed (WM_CHAR): a surrogate pair comes in two.
    void Character(wchar_t unit);
    void MouseDown(POINT point, bool shift);
    void MouseMove(POINT point);
    void MouseUp() { editing_.Release(); }
    bool Selecting() const { return editing_.Selecting(); }
    void DoubleClick(POINT point);
    // The edit box's menu at a screen point ({-1, -1}: from the keyboard, at caretPoint).
    void ContextMenu(POINT screen, POINT caretPoint);

    void Undo() { editing_.Undo(); }
    void Redo() { editing_.Redo(); }
    void Cut();
    void Copy();
    void Paste();
    void DeleteSelection() { editing_.Remove(LogEditing::Removal::Selection); }
    void SelectAll() { editing_.SelectAll(); }
    // Selects from anchor to caret (each pulled into the text) in one move.
    void Select(Position anchor, Position caret) { editing_.Select(anchor, caret); }

private:
    const LogDocument& document_;
    View& view_;
    LogEditing editing_;
    wchar_t highSurrogate_ = 0;  // the first half of a pair typed, waiting for its second
};
