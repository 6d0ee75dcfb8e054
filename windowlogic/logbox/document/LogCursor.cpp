#include "LogCursor.h"

#include <QTextLayout>

// ---- Caret and selection -----------------------------------------------------

std::pair<LogCursor::Position, LogCursor::Position> LogCursor::selection() const
{
    return anchor_ < caret_ ? std::pair(anchor_, caret_) : std::pair(caret_, anchor_);
}

QString LogCursor::selectedText() const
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
    const auto [start, end] = document_.unitAround(at, QTextBoundaryFinder::Word);
    moveCaret({at.line, start}, false);
    moveCaret({at.line, end}, true);
}

// ---- Moves ---------------------------------------------------------------------

LogCursor::Position LogCursor::nextChar(Position from) const
{
    const QString text = document_.line(from.line);
    if (from.column < text.size())
        return {from.line, QTextLayout(text).nextCursorPosition(static_cast<int>(from.column))};
    return from.line + 1 < document_.lineCount() ? Position{from.line + 1, 0} : from;
}

LogCursor::Position LogCursor::previousChar(Position from) const
{
    if (from.column > 0)
        return {from.line, QTextLayout(document_.line(from.line)).previousCursorPosition(static_cast<int>(from.column))};
    return from.line > 0 ? document_.endOf(from.line - 1) : from;
}

LogCursor::Position LogCursor::nextWord(Position from) const
{
    const QString text = document_.line(from.line);
    if (from.column < text.size())
        return {from.line, QTextLayout(text).nextCursorPosition(static_cast<int>(from.column), QTextLayout::SkipWords)};
    return from.line + 1 < document_.lineCount() ? Position{from.line + 1, 0} : from;
}

LogCursor::Position LogCursor::previousWord(Position from) const
{
    if (from.column > 0) {
        const QTextLayout layout(document_.line(from.line));
        return {from.line, layout.previousCursorPosition(static_cast<int>(from.column), QTextLayout::SkipWords)};
    }
    return from.line > 0 ? document_.endOf(from.line - 1) : from;
}

// ---- Editing -------------------------------------------------------------------

std::optional<LogCursor::Change> LogCursor::replaceSelection(const QString& text)
{
    const auto [from, to] = selection();
    std::optional<Change> change = document_.replace(from, to, text);
    if (change)
        land(document_.endOf(*change));
    return change;
}

std::optional<LogCursor::Change> LogCursor::insertText(const QString& text)
{
    return replaceSelection(text);
}

std::optional<LogCursor::Change> LogCursor::removeSelection()
{
    if (!hasSelection())
        return std::nullopt;
    return replaceSelection(QString());
}

std::optional<LogCursor::Change> LogCursor::removeTo(Position anchor)
{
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
    land(document_.apply(change));
}

// After an edit the caret stands after the text put in, with nothing selected.
void LogCursor::land(Position at)
{
    caret_ = anchor_ = at;
}
