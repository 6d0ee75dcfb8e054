#pragma once
#include <cstddef>
#include <string_view>

#include "TextBoundaries.h"

// The log's text boundaries as Qt finds them: the caret's stops as
// QTextLayout moves it, words and sentences as QTextBoundaryFinder bounds
// them, on Qt's Unicode tables.
class QtTextBoundaries final : public TextBoundaries {
public:
    std::ptrdiff_t NextCaretStop(std::u16string_view line, std::ptrdiff_t column, Step step) const override;
    std::ptrdiff_t PreviousCaretStop(std::u16string_view line, std::ptrdiff_t column, Step step) const override;
    bool IsBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const override;
    std::ptrdiff_t PreviousBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const override;
    std::ptrdiff_t NextBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const override;
};
