#include "UniscribeTextBoundaries.h"

#include <vector>

#include <windows.h>

#include <usp10.h>

#include "Utf16.h"

namespace {

// What the system's script breaking says of each unit of a line: where a
// character (a caret stop) and a word start, and which units are spaces.
struct Breaks {
    std::vector<bool> charStop;   // a caret may stand before the unit
    std::vector<bool> wordStart;  // a word starts at the unit
    std::vector<bool> space;      // the unit is white space
};

Breaks BreaksOf(std::u16string_view line)
{
    const int size = static_cast<int>(line.size());
    Breaks breaks{std::vector<bool>(line.size(), true), std::vector<bool>(line.size(), false),
                  std::vector<bool>(line.size(), false)};
    if (size == 0)
        return breaks;
    const auto* text = reinterpret_cast<const WCHAR*>(line.data());
    std::vector<SCRIPT_ITEM> items(line.size() + 1);
    int itemCount = 0;
    if (FAILED(ScriptItemize(text, size, size, nullptr, nullptr, items.data(), &itemCount)))
        itemCount = 0;
    std::vector<SCRIPT_LOGATTR> attributes(line.size());
    bool analysed = itemCount > 0;
    for (int i = 0; analysed && i < itemCount; ++i) {
        const int start = items[i].iCharPos;
        const int end = items[i + 1].iCharPos;
        analysed = SUCCEEDED(ScriptBreak(text + start, end - start, &items[i].a, attributes.data() + start));
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool space = line[i] == u' ' || line[i] == u'\t' || line[i] == u'\u00A0' || line[i] == u'\u3000';
        breaks.space[i] = analysed ? attributes[i].fWhiteSpace || space : space;
        // The low half of a surrogate pair is never a stop, whatever the
        // analysis says (or when there is none).
        breaks.charStop[i] = !IsInsideSurrogatePair(line, i) && (!analysed || attributes[i].fCharStop);
    }
    // A word starts where the system says, and wherever something follows a
    // space: some systems' tables mark no start before digits after a space
    // (wine's), and a number in the log is a word to the user.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool afterSpace = !breaks.space[i] && (i == 0 || breaks.space[i - 1]);
        breaks.wordStart[i] = breaks.charStop[i] && (afterSpace || (analysed && attributes[i].fWordStop));
    }
    breaks.charStop[0] = true;
    return breaks;
}

bool IsCharStop(const Breaks& breaks, std::ptrdiff_t column)
{
    return column <= 0 || column >= static_cast<std::ptrdiff_t>(breaks.charStop.size()) || breaks.charStop[column];
}

// A word starts or ends at column: the units on either side differ in being
// spaces, or the system starts a word there.
bool IsWordBoundary(const Breaks& breaks, std::ptrdiff_t column)
{
    const auto size = static_cast<std::ptrdiff_t>(breaks.space.size());
    if (column <= 0 || column >= size)
        return true;
    if (!breaks.charStop[column])
        return false;
    return breaks.wordStart[column] || breaks.space[column] != breaks.space[column - 1];
}

bool IsSentenceEnd(char16_t c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

// The simple rule: a sentence starts at the first unit that is not a space
// after a '.', '!' or '?' and at least one space.
bool IsSentenceBoundary(std::u16string_view line, std::ptrdiff_t column)
{
    const auto size = static_cast<std::ptrdiff_t>(line.size());
    if (column <= 0 || column >= size)
        return true;
    if (line[column] == u' ')
        return false;
    std::ptrdiff_t before = column - 1;
    if (line[before] != u' ')
        return false;
    while (before > 0 && line[before] == u' ')
        --before;
    return IsSentenceEnd(line[before]);
}

bool IsBoundaryIn(std::u16string_view line, const Breaks& breaks, std::ptrdiff_t column, TextBoundaries::Unit unit)
{
    return unit == TextBoundaries::Unit::Word ? IsWordBoundary(breaks, column) : IsSentenceBoundary(line, column);
}

}  // namespace

std::ptrdiff_t UniscribeTextBoundaries::NextCaretStop(std::u16string_view line, std::ptrdiff_t column, Step step) const
{
    const Breaks breaks = BreaksOf(line);
    const auto size = static_cast<std::ptrdiff_t>(line.size());
    std::ptrdiff_t next = column + 1;
    while (next < size && !IsCharStop(breaks, next))
        ++next;
    if (step == Step::Character)
        return std::min(next, size);
    // A word and the spaces after it: on to the next start of a word.
    while (next < size && !(breaks.wordStart[next] && !breaks.space[next]))
        ++next;
    return std::min(next, size);
}

std::ptrdiff_t UniscribeTextBoundaries::PreviousCaretStop(std::u16string_view line, std::ptrdiff_t column,
                                                          Step step) const
{
    const Breaks breaks = BreaksOf(line);
    std::ptrdiff_t previous = column - 1;
    while (previous > 0 && !IsCharStop(breaks, previous))
        --previous;
    if (step == Step::Character)
        return std::max<std::ptrdiff_t>(previous, 0);
    while (previous > 0 && !(breaks.wordStart[previous] && !breaks.space[previous]))
        --previous;
    return std::max<std::ptrdiff_t>(previous, 0);
}

bool UniscribeTextBoundaries::IsBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const
{
    return IsBoundaryIn(line, BreaksOf(line), column, unit);
}

std::ptrdiff_t UniscribeTextBoundaries::PreviousBoundary(std::u16string_view line, std::ptrdiff_t column,
                                                         Unit unit) const
{
    const Breaks breaks = BreaksOf(line);
    for (std::ptrdiff_t at = std::min<std::ptrdiff_t>(column, static_cast<std::ptrdiff_t>(line.size())) - 1; at >= 0;
         --at) {
        if (IsBoundaryIn(line, breaks, at, unit))
            return at;
    }
    return -1;
}

std::ptrdiff_t UniscribeTextBoundaries::NextBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const
{
    const Breaks breaks = BreaksOf(line);
    const auto size = static_cast<std::ptrdiff_t>(line.size());
    for (std::ptrdiff_t at = std::max<std::ptrdiff_t>(column, -1) + 1; at <= size; ++at) {
        if (IsBoundaryIn(line, breaks, at, unit))
            return at;
    }
    return -1;
}
