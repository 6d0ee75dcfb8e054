#pragma once
#include <cstddef>
#include <string_view>

#include "TextBoundaries.h"

// Text boundaries of the tests' own, enough for the text they use, so that
// the document's and the cursor's rules are tested without a toolkit's
// Unicode tables: a character is a code point with the combining marks after
// it (U+0300..U+036F); a word is a run of letters and digits (any unit from
// U+0080 up counts as a letter), a run of spaces or one other character; the
// caret steps over words as Qt's text layout does, with the spaces after them.
// Sentences end after '.', '!' or '?' and the spaces after them.
class PlainTextBoundaries final : public TextBoundaries {
public:
    std::ptrdiff_t NextCaretStop(std::u16string_view line, std::ptrdiff_t column, Step step) const override
    {
        const auto size = static_cast<std::ptrdiff_t>(line.size());
        if (step == Step::Character) {
            ++column;
            while (column < size && !IsCharacterStart(line, column))
                ++column;
            return column;
        }
        if (column < size && IsSeparator(line[column])) {
            while (column < size && IsSeparator(line[column]))
                ++column;
        } else {
            while (column < size && !IsSpace(line[column]) && !IsSeparator(line[column]))
                ++column;
        }
        while (column < size && IsSpace(line[column]))
            ++column;
        return column;
    }

    std::ptrdiff_t PreviousCaretStop(std::u16string_view line, std::ptrdiff_t column, Step step) const override
    {
        if (step == Step::Character) {
            --column;
            while (column > 0 && !IsCharacterStart(line, column))
                --column;
            return column;
        }
        while (column > 0 && IsSpace(line[column - 1]))
            --column;
        if (column > 0 && IsSeparator(line[column - 1])) {
            while (column > 0 && IsSeparator(line[column - 1]))
                --column;
        } else {
            while (column > 0 && !IsSpace(line[column - 1]) && !IsSeparator(line[column - 1]))
                --column;
        }
        return column;
    }

    bool IsBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const override
    {
        const auto size = static_cast<std::ptrdiff_t>(line.size());
        if (column <= 0 || column >= size)
            return column == 0 || column == size;
        if (!IsCharacterStart(line, column))
            return false;
        if (unit == Unit::Sentence)
            return !IsSpace(line[column]) && EndsSentence(line, column);
        const int before = ClassOf(line[column - 1]);
        return before != ClassOf(line[column]) || before == kOther;
    }

    std::ptrdiff_t PreviousBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const override
    {
        while (--column >= 0)
            if (IsBoundary(line, column, unit))
                return column;
        return -1;
    }

    std::ptrdiff_t NextBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const override
    {
        while (++column <= static_cast<std::ptrdiff_t>(line.size()))
            if (IsBoundary(line, column, unit))
                return column;
        return -1;
    }

private:
    static constexpr int kWord = 0;
    static constexpr int kSpace = 1;
    static constexpr int kOther = 2;

    static bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00a0'; }
    static bool IsSeparator(char16_t c)
    {
        return c < 0x80 && !IsSpace(c) && !(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z') &&
               !(c >= u'A' && c <= u'Z') && c != u'_';
    }
    static int ClassOf(char16_t c) { return IsSpace(c) ? kSpace : IsSeparator(c) ? kOther : kWord; }
    static bool IsCombining(char16_t c) { return c >= 0x0300 && c <= 0x036f; }
    static bool IsLowSurrogate(char16_t c) { return c >= 0xdc00 && c < 0xe000; }
    static bool IsCharacterStart(std::u16string_view line, std::ptrdiff_t column)
    {
        return !IsCombining(line[column]) && !IsLowSurrogate(line[column]);
    }
    // Whether a sentence ends before column: after its stop and the spaces after that.
    static bool EndsSentence(std::u16string_view line, std::ptrdiff_t column)
    {
        while (column > 0 && IsSpace(line[column - 1]))
            --column;
        return column > 0 && (line[column - 1] == u'.' || line[column - 1] == u'!' || line[column - 1] == u'?');
    }
};
