#pragma once
#include <cstddef>
#include <string_view>

// Where a line of the log may be cut: between the characters a user sees
// (a letter and its combining marks are one, and so is a surrogate pair),
// and around words and sentences. Which is which is Unicode's and the
// platform's own tables decide it, so a shell gives them: Qt's text layout
// and boundary finder, or the system's script breaking on Windows. The rules
// built on them (a line's end, a word under the mouse) are the document's and
// the cursor's.
//
// Columns are UTF-16 units of line.
class TextBoundaries {
public:
    // What the caret steps over: a character, or a word with the spaces after it.
    enum class Step { Character, Word };
    // The units a boundary ends: words (and the spaces between them), sentences.
    enum class Unit { Word, Sentence };

    // Where the caret goes from column one step on; column < line.size().
    virtual std::ptrdiff_t NextCaretStop(std::u16string_view line, std::ptrdiff_t column, Step step) const = 0;
    // Where the caret goes from column one step back; 0 < column <= line.size().
    virtual std::ptrdiff_t PreviousCaretStop(std::u16string_view line, std::ptrdiff_t column, Step step) const = 0;

    // Whether a unit starts or ends at column (0 <= column <= line.size()).
    virtual bool IsBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const = 0;
    // The boundary before column, or -1 when there is none.
    virtual std::ptrdiff_t PreviousBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const = 0;
    // The boundary after column, or -1 when there is none.
    virtual std::ptrdiff_t NextBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const = 0;

protected:
    ~TextBoundaries() = default;
};
