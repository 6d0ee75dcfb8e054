#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "LogLines.h"
#include "TextBoundaries.h"

// The log's text and its edits: the lines, what reads them, and the one
// edit that puts text in place of a stretch. It knows nothing of widgets, nor
// of where the user is: a LogCursor keeps the caret and the selection and
// edits through it, as a QTextCursor does a QTextDocument; LogEditor owns
// that cursor and LogBox paints the text.
//
// Positions are lines and columns, so a line appended after the last one moves
// no place a cursor holds, nor any place an edit kept for undo.
//
// Every edit gives back the change it made, which undoes it when applied:
// undo keeps it. Think of the text as lines each ending in a break: the run
// appends a line and its break after all the rest. An edit that empties the
// text takes the last break too, and text typed into nothing brings its own,
// so that undoing either after the run appended more lines puts back exactly
// what the user had, before those lines.
//
// The lines are kept as UTF-8, the smallest form of the run's text; the
// document gives them out and takes text as UTF-16 and counts columns in its
// units, which is how both shells' text (QString, Windows' wide strings) and
// the screen readers' offsets count, so a place means the same to all of
// them without a recount. Where characters and words begin is the shell's
// (boundaries).
class LogDocument {
public:
    using Index = std::ptrdiff_t;

    // A place in the text: a line, and a column in that line's UTF-16 units.
    struct Position {
        Index line = 0;
        Index column = 0;
        friend auto operator<=>(const Position&, const Position&) = default;
    };

    // The stretch from..to of the text took the place of text. to is
    // {lineCount(), 0} when the stretch takes the last line's break too.
    // text holds as many lines as it has breaks, plus one.
    struct Change {
        Position from;
        Position to;
        LogLines text;
    };

    // boundaries must outlive the document.
    explicit LogDocument(const TextBoundaries& boundaries) : boundaries_(&boundaries) {}

    const TextBoundaries& boundaries() const noexcept { return *boundaries_; }

    // Appends utf8 as the last line (a '\n' inside it starts another). Bytes
    // that are not UTF-8 are kept as U+FFFD.
    void appendLine(std::string_view utf8);

    Index lineCount() const { return static_cast<Index>(lines_.size()); }
    bool isEmpty() const { return lines_.empty(); }
    std::u16string line(Index i) const;  // empty past the last line
    std::u16string lastLine() const;
    std::u16string toPlainText() const;                     // the lines joined with '\n'
    std::u16string text(Position from, Position to) const;  // from <= to, both pulled into the text
    Index characterCount() const;                           // of toPlainText(), without building it
    Index offsetOf(Position position) const;                // in toPlainText(), position pulled into the text
    Position positionAt(Index offset) const;                // the inverse, pulled into the text
    LogLines copy(Position from, Position to) const;        // text(from, to) as lines, cheaply

    // position pulled into the text, never between the halves of a surrogate pair.
    Position clamped(Position position) const;
    Position endOf(Index line) const;
    Position end() const { return isEmpty() ? Position{} : endOf(lineCount() - 1); }

    // The columns [start, end) of the word (or sentence) of at's line that
    // holds at: at a unit's start, that unit. At the line's end, the empty
    // stretch there.
    std::pair<Index, Index> unitAround(Position at, TextBoundaries::Unit unit) const;

    // Puts text in place of from..to, every kind of line break in it turned
    // into one. Nothing when that changes nothing. from <= to, both places
    // in the text (clamped()), as a cursor's are.
    std::optional<Change> replace(Position from, Position to, std::u16string_view text);

    // Puts change.text in place of the stretch change.from..change.to and
    // leaves in change what was there, so that applying it again undoes
    // that. Gives where the text put in ends: where a caret goes after it.
    // The stretch must be as the change left it: only appends since.
    Position apply(Change& change);
    // Where the text that applied put in ends, as a place in the text.
    Position endOf(const Change& applied) const
    {
        return applied.to.line < lineCount() ? clamped(applied.to) : end();
    }

    // The lines of text, its breaks splitting it.
    static LogLines Lines(std::u16string_view text);

private:
    const TextBoundaries* boundaries_;
    LogLines lines_;  // the text, one entry per line
};
