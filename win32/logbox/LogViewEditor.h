#pragma once
#include <windows.h>

#include "LogCursor.h"
#include "LogDocument.h"
#include "LogCaretMoves.h"
#include "LogHistory.h"

// The log's editing, apart from the window that shows it, as the Qt box
// keeps its LogEditor: the keys, the characters typed, the mouse, the
// caret and the selection (its LogCursor), the clipboard, undo and redo,
// over a LogDocument. What it needs of the layout it asks the box, its View.
// The run's appends do not come through here.
class LogViewEditor {
public:
    using Index = LogDocument::Index;
    using Position = LogDocument::Position;

    // The window that shows the text, as the editor needs it, its layout
    // as the caret's moves need it among it.
    class View : public LogCaretMoves::Lines {
    public:
        virtual HWND Window() const = 0;              // owns the clipboard's text and the menu
        virtual Position Hit(POINT point) const = 0;  // the place under a client point
        virtual void ScrollRows(int rows) = 0;
        virtual void ScrollTowards(POINT point) = 0;  // a row, when a drag leaves the box
        virtual void EnsureCaretVisible() = 0;
        virtual void TextChanged() = 0;  // lines may have come or gone anywhere
        virtual void CaretMoved() = 0;   // or the selection changed

    protected:
        ~View() = default;
    };

    LogViewEditor(LogDocument& document, View& view);

    const LogCursor& Cursor() const { return cursor_; }
    bool CanUndo() const { return history_.canUndo(); }
    bool CanRedo() const { return history_.canRedo(); }

    // A key down: whether the editor took it.
    bool KeyDown(UINT key, bool control, bool shift);
    // A character typed (WM_CHAR): a surrogate pair comes in two.
    void Character(wchar_t unit);
    void MouseDown(POINT point, bool shift);
    void MouseMove(POINT point);
    void MouseUp() { selecting_ = false; }
    bool Selecting() const { return selecting_; }
    void DoubleClick(POINT point);
    // The edit box's menu at a screen point ({-1, -1}: from the keyboard, at caretPoint).
    void ContextMenu(POINT screen, POINT caretPoint);

    void Undo();
    void Redo();
    void Cut();
    void Copy();
    void Paste();
    void DeleteSelection();
    void SelectAll();
    // Selects from anchor to caret (each pulled into the text) in one move.
    void Select(Position anchor, Position caret);

private:
    template <typename MakeChange> void Edit(LogHistory::Kind kind, MakeChange&& makeChange);
    void Insert(std::u16string_view text, LogHistory::Kind kind);
    void Changed();
    void MoveCaret(Position position, bool keepAnchor);
    void MoveBy(LogCaretMove move, bool select);

    LogDocument& document_;
    View& view_;
    LogCursor cursor_;
    LogHistory history_;
    LogCaretMoves moves_;
    bool selecting_ = false;     // a left-button drag is selecting
    wchar_t highSurrogate_ = 0;  // the first half of a pair typed, waiting for its second
};
