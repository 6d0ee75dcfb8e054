#pragma once
#include <cstddef>
#include <string_view>

#include "TextBoundaries.h"

// Where the log's characters and words begin on Windows: as the system's
// script breaking (Uniscribe's ScriptItemize and ScriptBreak) finds them, so
// that a letter and its combining marks, or a surrogate pair, are one
// character, and words start where the system's own text boxes start them.
//
// Uniscribe has no sentence breaking: a sentence here starts after '.', '!'
// or '?' and the spaces that follow, which is enough for the log's lines
// (the screen readers' "read by sentence").
class UniscribeTextBoundaries final : public TextBoundaries {
public:
    std::ptrdiff_t NextCaretStop(std::u16string_view line, std::ptrdiff_t column, Step step) const override;
    std::ptrdiff_t PreviousCaretStop(std::u16string_view line, std::ptrdiff_t column, Step step) const override;
    bool IsBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const override;
    std::ptrdiff_t PreviousBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const override;
    std::ptrdiff_t NextBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const override;
};
