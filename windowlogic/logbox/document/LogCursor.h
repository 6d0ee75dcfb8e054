#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "LogDocument.h"

// Where the user is in a LogDocument: the caret and the anchor of the
// selection, the moves that need no layout, and the edits made there, as a
// QTextCursor is to a QTextDocument. LogEditor owns one; the document keeps
// only the text.
//
// Its places are lines and columns, so the run's appends move neither the
// caret nor the anchor. It knows nothing of widgets, so that it can be driven
// and checked on its own.
class LogCursor {
public:
    using Position = LogDocument::Position;
    using Change = LogDocument::Change;

    explicit LogCursor(LogDocument& document) : document_(document) {}

    Position caret() const { return caret_; }
    Position anchor() const { return anchor_; }
    bool hasSelection() const { return anchor_ != caret_; }
    std::pair<Position, Position> selection() const;  // first, last
    std::u16string selectedText() const;              // the lines joined with '\n'
    LogLines selectedLines() const;                   // the same as lines, cheaply

    // Moves the caret to position (pulled into the text); keepAnchor selects
    // from the anchor to it.
    void moveCaret(Position position, bool keepAnchor);
    void selectAll();                // nothing when the text is empty
    void selectWordAt(Position at);  // at must be in the text

    // The caret's moves that need no layout; a line's end steps to the next
    // line's start and back. Where there is no further to go they stay. What
    // a character and a word are is the document's boundaries'.
    Position nextChar(Position from) const;
    Position previousChar(Position from) const;
    Position nextWord(Position from) const;
    Position previousWord(Position from) const;

    // Types text over the selection, as a paste does: every kind of line
    // break becomes one. The caret lands after the text, with nothing selected.
    std::optional<Change> insertText(std::u16string_view text);
    // Removes the selection, or with none the character or word after or
    // before the caret. Nothing when nothing was selected and there is
    // nothing there to remove, and then nothing changed.
    std::optional<Change> removeSelection();
    std::optional<Change> removeNextChar();
    std::optional<Change> removePreviousChar();
    std::optional<Change> removeNextWord();
    std::optional<Change> removePreviousWord();

    // Applies change to the document (an undo, a redo) and lands after the
    // text it put in, with nothing selected.
    void apply(Change& change);

private:
    // A step of the caret within its line, or over a line's end.
    Position stepOn(Position from, TextBoundaries::Step step) const;
    Position stepBack(Position from, TextBoundaries::Step step) const;
    std::optional<Change> removeTo(Position anchor);
    std::optional<Change> replaceSelection(std::u16string_view text);
    void land(Position at);

    LogDocument& document_;
    Position anchor_;  // where the selection starts; == caret_ when none
    Position caret_;   // where the caret is
};
