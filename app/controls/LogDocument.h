#pragma once
#include <optional>
#include <string_view>
#include <utility>

#include <QString>

#include "LogLines.h"

// The log's text and where the user is in it: the lines, the caret and the
// anchor of the selection, the moves that need no layout and the edits. It
// knows nothing of widgets, so that it can be driven and checked on its own;
// LogEditor turns keys and clicks into calls here and LogBox paints it.
//
// Positions are lines and columns, so a line appended after the last one moves
// neither the caret nor the anchor, nor any place an edit kept for undo.
//
// Every edit gives back the change it made, which undoes it when applied:
// undo keeps it. Think of the text as lines each ending in a break: the run
// appends a line and its break after all the rest. An edit that empties the
// text takes the last break too, and text typed into nothing brings its own,
// so that undoing either after the run appended more lines puts back exactly
// what the user had, before those lines.
class LogDocument {
public:
    // A place in the text: a line, and a column in that line's UTF-16 units.
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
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

    // Appends utf8 as the last line (a '\n' inside it starts another). Bytes
    // that are not UTF-8 are kept as U+FFFD.
    void appendLine(std::string_view utf8);

    qsizetype lineCount() const { return static_cast<qsizetype>(lines_.size()); }
    bool isEmpty() const { return lines_.empty(); }
    QString line(qsizetype i) const;  // empty past the last line
    QString lastLine() const;
    QString toPlainText() const;                      // the lines joined with '\n'
    QString text(Position from, Position to) const;   // from <= to, both pulled into the text
    qsizetype characterCount() const;                 // of toPlainText(), without building it
    qsizetype offsetOf(Position position) const;      // in toPlainText(), position pulled into the text
    Position positionAt(qsizetype offset) const;      // the inverse, pulled into the text
    LogLines copy(Position from, Position to) const;  // text(from, to) as lines, cheaply

    Position caret() const { return caret_; }
    Position anchor() const { return anchor_; }
    bool hasSelection() const { return anchor_ != caret_; }
    std::pair<Position, Position> selection() const;  // first, last
    QString selectedText() const;                     // the lines joined with '\n'

    // position pulled into the text, never between the halves of a surrogate pair.
    Position clamped(Position position) const;
    Position endOf(qsizetype line) const;
    Position end() const { return isEmpty() ? Position{} : endOf(lineCount() - 1); }

    // Moves the caret to position (pulled into the text); keepAnchor selects
    // from the anchor to it.
    void moveCaret(Position position, bool keepAnchor);
    void selectAll();                // nothing when the text is empty
    void selectWordAt(Position at);  // at must be in the text

    // The caret's moves that need no layout; a line's end steps to the next
    // line's start and back. Where there is no further to go they stay.
    Position nextChar(Position from) const;
    Position previousChar(Position from) const;
    Position nextWord(Position from) const;
    Position previousWord(Position from) const;

    // Types text over the selection, as a paste does: every kind of line
    // break becomes one. The caret lands after the text, with nothing selected.
    std::optional<Change> insertText(const QString& text);
    // Removes the selection, or with none the character or word after or
    // before the caret. Nothing when nothing was selected and there is
    // nothing there to remove, and then nothing changed.
    std::optional<Change> removeSelection();
    std::optional<Change> removeNextChar();
    std::optional<Change> removePreviousChar();
    std::optional<Change> removeNextWord();
    std::optional<Change> removePreviousWord();

    // Puts change.text in place of the stretch change.from..change.to and
    // leaves in change what was there, so that applying it again undoes
    // that. The caret lands after the text put in, with nothing selected.
    // The stretch must be as the change left it: only appends since.
    void apply(Change& change);

    // The lines of text, its breaks splitting it.
    static LogLines Lines(const QString& text);

private:
    std::optional<Change> removeTo(Position anchor);
    std::optional<Change> replaceSelection(const QString& typed);

    LogLines lines_;   // the text, one entry per line
    Position anchor_;  // where the selection starts; == caret_ when none
    Position caret_;   // where the caret is
};
