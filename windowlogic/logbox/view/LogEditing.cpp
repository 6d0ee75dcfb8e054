/*
 * Carries out the user's edits and caret moves on one cursor and keeps the view and the undo
 * history in step with it. An edit warns the view, lets the cursor change the text, reports the
 * change and then records it; Undo and Redo report the same way but take the change from the
 * history. Caret moves and selections call history_.endStep() before they touch the cursor.
 */
#include "LogEditing.h"

#include <utility>

// ---- Editing -------------------------------------------------------------------

template <typename MakeChange> void LogEditing::Edit(LogHistory::Kind kind, MakeChange&& makeChange)
{
    // The warning must come first, as makeChange already alters the text. When makeChange returns
    // nothing, no TextChanged follows and nothing is recorded.
    view_.TextChanging();
    std::optional<Change> change = makeChange();
    if (!change)
        return;
    // The view has to read the change before it is moved into the history. While the view's
    // callbacks run, the history does not hold this edit yet.
    Changed(*change);
    history_.record(std::move(*change), kind);
}

// After a change: lines may have come or gone anywhere, and the caret's row
// must be in view.
void LogEditing::Changed(const Change& change)
{
    moves_.ForgetGoal();
    view_.TextChanged(change);
    view_.EnsureCaretVisible();
    view_.CaretMoved();
}

void LogEditing::Insert(std::u16string_view text, LogHistory::Kind kind)
{
    Edit(kind, [&] { return cursor_.insertText(text); });
}

void LogEditing::Remove(Removal removal)
{
    using Kind = LogHistory::Kind;
    switch (removal) {
    case Removal::NextChar: Edit(Kind::DeletingForward, [&] { return cursor_.removeNextChar(); }); break;
    case Removal::NextWord: Edit(Kind::DeletingForward, [&] { return cursor_.removeNextWord(); }); break;
    case Removal::PreviousChar: Edit(Kind::DeletingBack, [&] { return cursor_.removePreviousChar(); }); break;
    case Removal::PreviousWord: Edit(Kind::DeletingBack, [&] { return cursor_.removePreviousWord(); }); break;
    case Removal::Selection: Edit(Kind::Other, [&] { return cursor_.removeSelection(); }); break;
    }
}

void LogEditing::Replace(Position from, Position to, std::u16string_view text)
{
    // One edit, as typing over a selection is: the range is taken without a
    // word, and the edit tells of the text and then of the caret, once.
    history_.endStep();
    cursor_.moveCaret(from, false);
    cursor_.moveCaret(to, true);
    Insert(text, LogHistory::Kind::Other);
}

void LogEditing::Undo()
{
    // Nothing is recorded here, since the change comes from the history itself; a null result
    // means no change to report.
    view_.TextChanging();
    if (const Change* change = history_.undo(cursor_))
        Changed(*change);
}

void LogEditing::Redo()
{
    view_.TextChanging();
    if (const Change* change = history_.redo(cursor_))
        Changed(*change);
}

// ---- Caret and selection -------------------------------------------------------

void LogEditing::MoveCaret(Position position, bool keepAnchor)
{
    // The goal x is left alone here, because Move comes this way and a run of up and down moves
    // needs it; PlaceCaret drops it first.
    history_.endStep();
    cursor_.moveCaret(position, keepAnchor);
    view_.CaretMoved();
}

void LogEditing::Move(LogCaretMove move, bool select)
{
    const LogCaretMoves::Moved moved = moves_.Make(move, cursor_, select);
    // The page is scrolled before the caret moves, and EnsureCaretVisible then corrects the view
    // if the caret's row is still outside it.
    if (moved.scrolledRows != 0)
        view_.ScrollRows(moved.scrolledRows);
    MoveCaret(moved.caret, select);
    view_.EnsureCaretVisible();
}

void LogEditing::PlaceCaret(Position position, bool keepAnchor)
{
    moves_.ForgetGoal();
    MoveCaret(position, keepAnchor);
}

void LogEditing::Select(Position anchor, Position caret)
{
    moves_.ForgetGoal();
    history_.endStep();
    cursor_.moveCaret(anchor, false);
    cursor_.moveCaret(caret, true);
    view_.CaretMoved();
    view_.EnsureCaretVisible();
}

bool LogEditing::SelectAll()
{
    if (document_.isEmpty())
        return false;
    history_.endStep();
    cursor_.selectAll();
    view_.CaretMoved();
    return true;
}

void LogEditing::SelectWordAt(Position at)
{
    moves_.ForgetGoal();
    history_.endStep();
    cursor_.selectWordAt(document_.clamped(at));
    view_.CaretMoved();
}

void LogEditing::Press(Position at, bool extend)
{
    PlaceCaret(at, extend);
    selecting_ = true;
}

void LogEditing::DragTo(Position at)
{
    // Extends from the anchor that Press left; without a press, or after Release, a drag does
    // nothing.
    if (selecting_)
        MoveCaret(at, true);
}
