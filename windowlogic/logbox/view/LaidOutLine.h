#pragma once
#include "LogDocument.h"

// One line of the log laid out at the box's width, as a shell's text layout
// gives it (QTextLayout, or the Win32 box's own measuring): the rows it wraps
// to and where a caret place is drawn. Columns are the line's UTF-16 units;
// x and y are from the line's top-left, in the shell's own units.
class LaidOutLine {
public:
    using Index = LogDocument::Index;

    LaidOutLine() = default;
    LaidOutLine(const LaidOutLine&) = default;
    LaidOutLine(LaidOutLine&&) = default;
    LaidOutLine& operator=(const LaidOutLine&) = default;
    LaidOutLine& operator=(LaidOutLine&&) = default;
    virtual ~LaidOutLine() = default;

    virtual int Rows() const = 0;  // at least one, for an empty line too
    virtual Index RowStart(int row) const = 0;
    // The column after the row's last unit: a wrapped row ends where the next begins.
    virtual Index RowEnd(int row) const = 0;
    // The row that holds the caret at column: a column where a wrapped row
    // ends is the next row's start.
    virtual int RowOf(Index column) const = 0;
    virtual double RowTop(int row) const = 0;
    virtual double RowBottom(int row) const = 0;
    // The x of the caret at column on row.
    virtual double CaretX(int row, Index column) const = 0;
    // The caret place on row nearest to x.
    virtual Index CaretNearest(int row, double x) const = 0;

    double LineHeight() const { return RowBottom(Rows() - 1); }
};
