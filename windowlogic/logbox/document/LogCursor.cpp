/*
 * Moves a caret and an anchor over a LogDocument and edits the stretch between them. A removal
 * with nothing selected first sets the anchor to where one of the moves leads, so that it too
 * removes a selection. The document then changes its text, and both places land after what was put
 * in. Each edit hands back a Change that apply can take to undo it.
 */
#include "LogCursor.h"

using Step = TextBoundaries::Step;

// ---- Caret and selection -----------------------------------------------------

std::pair<LogCursor::Position, LogCursor::Position> LogCursor::selection() const
{
    // The anchor lies after the caret when the selection was made backwards; the document's calls
    // need the earlier place first.
    return anchor_ < caret_ ? std::pair(anchor_, caret_) : std::pair(caret_, anchor_);
}

std::u16string LogCursor::selectedText() const
{
    const auto [from, to] = selection();
    return document_.text(from, to);
}

LogLines LogCursor::selectedLines() const
{
    const auto [from, to] = selection();
    return document_.copy(from, to);
}

void LogCursor::moveCaret(Position position, bool keepAnchor)
{
    // The document also moves a column off the middle of a surrogate pair, so an edit here never
    // splits one.
    caret_ = document_.clamped(position);
    if (!keepAnchor)
        anchor_ = caret_;
}

void LogCursor::selectAll()
{
    if (document_.isEmpty())
        return;
    anchor_ = {};
    caret_ = document_.end();
}

void LogCursor::selectWordAt(Position at)
{
    const auto [start, end] = document_.unitAround(at, TextBoundaries::Unit::Word);
    // This call puts both places at the word's start; the next one moves the caret alone. At the
    // line's end start equals end, so nothing is selected.
    moveCaret({at.line, start}, false);
    moveCaret({at.line, end}, true);
}

// ---- Moves ---------------------------------------------------------------------

LogCursor::Position LogCursor::nextChar(Position from) const
{
    return stepOn(from, Step::Character);
}

LogCursor::Position LogCursor::previousChar(Position from) const
{
    return stepBack(from, Step::Character);
}

LogCursor::Position LogCursor::nextWord(Position from) const
{
    return stepOn(from, Step::Word);
}

LogCursor::Position LogCursor::previousWord(Position from) const
{
    return stepBack(from, Step::Word);
}

LogCursor::Position LogCursor::stepOn(Position from, Step step) const
{
    const std::u16string text = document_.line(from.line);
    if (from.column < static_cast<LogDocument::Index>(text.size()))
        return {from.line, document_.boundaries().NextCaretStop(text, from.column, step)};
    return from.line + 1 < document_.lineCount() ? Position{from.line + 1, 0} : from;
}

LogCursor::Position LogCursor::stepBack(Position from, Step step) const
{
    if (from.column > 0)
        return {from.line, document_.boundaries().PreviousCaretStop(document_.line(from.line), from.column, step)};
    return from.line > 0 ? document_.endOf(from.line - 1) : from;
}

// ---- Editing -------------------------------------------------------------------

std::optional<LogCursor::Change> LogCursor::replaceSelection(std::u16string_view text)
{
    const auto [from, to] = selection();
    std::optional<Change> change = document_.replace(from, to, text);
    // No change comes back when nothing was selected and text is empty; the caret then stays put.
    if (change)
        land(document_.endOf(*change));
    return change;
}

std::optional<LogCursor::Change> LogCursor::insertText(std::u16string_view text)
{
    return replaceSelection(text);
}

std::optional<LogCursor::Change> LogCursor::removeSelection()
{
    if (!hasSelection())
        return std::nullopt;
    return replaceSelection({});
}

std::optional<LogCursor::Change> LogCursor::removeTo(Position anchor)
{
    // A selection wins over the place the caller worked out. At the text's start or end that place
    // is the caret itself, so the selection stays empty and nothing is removed.
    if (!hasSelection())
        anchor_ = anchor;
    return removeSelection();
}

std::optional<LogCursor::Change> LogCursor::removeNextChar()
{
    return removeTo(nextChar(caret_));
}

std::optional<LogCursor::Change> LogCursor::removePreviousChar()
{
    return removeTo(previousChar(caret_));
}

std::optional<LogCursor::Change> LogCursor::removeNextWord()
{
    return removeTo(nextWord(caret_));
}

std::optional<LogCursor::Change> LogCursor::removePreviousWord()
{
    return removeTo(previousWord(caret_));
}

void LogCursor::apply(Change& change)
{
    // The document turns change into its own reverse, so the same object passed again redoes what
    // it undid.
    land(document_.apply(change));
}

// After an edit the caret stands after the text put in, with nothing selected.
void LogCursor::land(Position at)
{
    caret_ = anchor_ = at;
}
