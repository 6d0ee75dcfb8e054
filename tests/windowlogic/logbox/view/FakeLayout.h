#pragma once
// A layout of the tests' own, so that the moves and the scrolling are tested
// without a toolkit: every unit is kWidth wide, a line wraps every `columns`
// units whatever they are, and every row is kHeight high.
#include <algorithm>
#include <memory>

#include "LaidOutLine.h"
#include "LogCaretMoves.h"
#include "LogDocument.h"
#include "LogScrolling.h"

class FakeLine final : public LaidOutLine {
public:
    static constexpr double kWidth = 10;
    static constexpr double kHeight = 10;

    FakeLine(Index length, Index columns) : length_(length), columns_(columns) {}

    int Rows() const override { return static_cast<int>(std::max<Index>(1, (length_ + columns_ - 1) / columns_)); }
    Index RowStart(int row) const override { return row * columns_; }
    Index RowEnd(int row) const override { return std::min(length_, (row + 1) * columns_); }
    int RowOf(Index column) const override { return static_cast<int>(std::min<Index>(column / columns_, Rows() - 1)); }
    double RowTop(int row) const override { return row * kHeight; }
    double RowBottom(int row) const override { return (row + 1) * kHeight; }
    double CaretX(int row, Index column) const override
    {
        return static_cast<double>(std::clamp(column, RowStart(row), length_) - RowStart(row)) * kWidth;
    }
    Index CaretNearest(int row, double x) const override
    {
        // A wrapped row's caret places stop before the unit it broke at.
        const Index last = row + 1 < Rows() ? RowEnd(row) - 1 : RowEnd(row);
        const auto offset = static_cast<Index>(x / kWidth + 0.5);
        return std::clamp(RowStart(row) + std::max<Index>(0, offset), RowStart(row), last);
    }

private:
    Index length_;
    Index columns_;
};

// The box: a document's lines laid out `columns` units to a row, in a view
// `height` high.
class FakeBox final : public LogCaretMoves::Lines, public LogScrolling<FakeLine>::Box {
public:
    using Index = LogDocument::Index;

    FakeBox(const LogDocument& document, Index columns, double height = 0, int pageRows = 1)
        : document_(document), columns_(columns), height_(height), pageRows_(pageRows)
    {}

    std::unique_ptr<LaidOutLine> LayOutLine(Index line) const override
    {
        return std::make_unique<FakeLine>(LayOut(line));
    }
    int PageRows() const override { return pageRows_; }
    FakeLine LayOut(Index line) const override
    {
        return FakeLine(static_cast<Index>(document_.line(line).size()), columns_);
    }
    double ViewHeight() const override { return height_; }

    void SetHeight(double height) { height_ = height; }

private:
    const LogDocument& document_;
    Index columns_;
    double height_;
    int pageRows_;
};
