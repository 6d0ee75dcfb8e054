#pragma once
#include <string_view>
#include <utility>

#include <QString>

#include "LogLines.h"

// The log's text and where the user is in it: the lines, the caret and the
// anchor of the selection, the moves that need no layout and the edits. It
// knows nothing of widgets, so that it can be driven and checked on its own;
// LogBox lays it out, paints it and turns keys and clicks into calls here.
//
// Positions are lines and columns, so a line appended after the last one moves
// neither the caret nor the anchor. There is no undo: it would take the
// program's lines away.
class LogDocument {
public:
    // A place in the text: a line, and a column in that line's UTF-16 units.
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        friend auto operator<=>(const Position&, const Position&) = default;
    };

    // Appends utf8 as the last line (a '\n' inside it starts another). Bytes
    // that are not UTF-8 are kept as U+FFFD.
    void appendLine(std::string_view utf8);

    qsizetype lineCount() const { return static_cast<qsizetype>(lines_.size()); }
    bool isEmpty() const { return lines_.empty(); }
    QString line(qsizetype i) const;  // empty past the last line
    QString lastLine() const;
    QString toPlainText() const;  // the lines joined with '\n'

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
    void insertText(const QString& text);
    // Removes the selection, or with none the character or word after or
    // before the caret. False when nothing was selected and there is nothing
    // there to remove, and then nothing changed.
    bool removeSelection();
    bool removeNextChar();
    bool removePreviousChar();
    bool removeNextWord();
    bool removePreviousWord();

private:
    bool removeTo(Position anchor);
    void replaceSelection(const QString& typed);

    LogLines lines_;   // the text, one entry per line
    Position anchor_;  // where the selection starts; == caret_ when none
    Position caret_;   // where the caret is
};
