#pragma once
#include <memory>

#include <QTextLayout>

#include "LaidOutLine.h"

// A line of the log as a QTextLayout lays it out, for the caret's moves and
// the scrolling that every shell shares.
class QtLaidOutLine final : public LaidOutLine {
public:
    explicit QtLaidOutLine(std::unique_ptr<QTextLayout> layout) : layout_(std::move(layout)) {}

    const QTextLayout& Layout() const { return *layout_; }

    int Rows() const override { return layout_->lineCount(); }
    Index RowStart(int row) const override { return layout_->lineAt(row).textStart(); }
    Index RowEnd(int row) const override
    {
        const QTextLine line = layout_->lineAt(row);
        return line.textStart() + line.textLength();
    }
    int RowOf(Index column) const override;
    double RowTop(int row) const override;
    double RowBottom(int row) const override;
    double CaretX(int row, Index column) const override
    {
        return layout_->lineAt(row).cursorToX(static_cast<int>(column));
    }
    Index CaretNearest(int row, double x) const override { return layout_->lineAt(row).xToCursor(x); }

private:
    std::unique_ptr<QTextLayout> layout_;
};
