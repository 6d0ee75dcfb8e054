#pragma once
#include <optional>
#include <string_view>

#include "LogCaretMove.h"
#include "LogCaretMoves.h"
#include "LogCursor.h"
#include "LogDocument.h"
#include "LogHistory.h"

// The user's editing of the log, whatever the toolkit: the caret and the
// selection (a LogCursor) and their moves, the edits the keys make and how
// undo groups them (a LogHistory), the selecting with the mouse. Each shell's
// editor maps its keys and buttons here and does the clipboard, the menu and
// whatever else is its toolkit's. The run's appends do not come through here.
class LogEditing {
public:
    using Position = LogDocument::Position;
    using Change = LogDocument::Change;

    // The box that shows the text, as the editing needs it.
    class View : public LogCaretMoves::Lines {
    public:
        // Around each change of the text by the user: change is the edit's,
        // as undo keeps it. Lines may have come or gone anywhere.
        virtual void TextChanging() = 0;
        virtual void TextChanged(const Change& change) = 0;
        virtual void CaretMoved() = 0;  // or the selection changed
        virtual void EnsureCaretVisible() = 0;
        virtual void ScrollRows(int rows) = 0;

    protected:
        ~View() = default;
    };

    // What a delete key removes: with nothing selected, the character or
    // word after or before the caret; else the selection.
    enum class Removal { NextChar, NextWord, PreviousChar, PreviousWord, Selection };

    LogEditing(LogDocument& document, View& view)
        : document_(document), view_(view), cursor_(document), moves_(document, view)
    {}

    const LogCursor& Cursor() const { return cursor_; }
    bool CanUndo() const { return history_.canUndo(); }
    bool CanRedo() const { return history_.canRedo(); }

    // Types text over the selection; kind says how undo groups it with the
    // edits next to it.
    void Insert(std::u16string_view text, LogHistory::Kind kind);
    void Remove(Removal removal);
    // Puts text in place of from..to, one step to undo.
    void Replace(Position from, Position to, std::u16string_view text);
    void Undo();
    void Redo();

    // A key's move; select: it extends the selection.
    void Move(LogCaretMove move, bool select);
    // Puts the caret at position (pulled into the text), as a click does;
    // keepAnchor selects from the anchor to it.
    void PlaceCaret(Position position, bool keepAnchor);
    // Selects from anchor to caret (each pulled into the text) in one move,
    // and brings the caret into view.
    void Select(Position anchor, Position caret);
    // Whether there was anything to select.
    bool SelectAll();
    void SelectWordAt(Position at);

    // A button's selecting: pressed at a place, dragged on to others while
    // it is held, released.
    void Press(Position at, bool extend);
    void DragTo(Position at);
    void Release() { selecting_ = false; }
    bool Selecting() const { return selecting_; }

private:
    template <typename MakeChange> void Edit(LogHistory::Kind kind, MakeChange&& makeChange);
    void Changed(const Change& change);
    void MoveCaret(Position position, bool keepAnchor);

    LogDocument& document_;
    View& view_;
    LogCursor cursor_;
    LogHistory history_;
    LogCaretMoves moves_;
    bool selecting_ = false;  // a button's drag is selecting
};
