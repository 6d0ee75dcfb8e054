#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include <windows.h>

#include "GdiObjects.h"
#include "LaidOutLine.h"

// One line of the log laid out in the box's width: the rows it wraps to and
// where each of its UTF-16 units is drawn. Made only for the lines on screen
// (and the few that scrolling or a key looks at), never kept for all.
struct LineLayout final : LaidOutLine {
    std::u16string text;
    std::vector<int> ends;      // ends[i]: x after the units [0, i], from the line's start
    std::vector<Index> starts;  // the first column of each row; starts[0] == 0
    int rowHeight = 1;

    int Rows() const override { return static_cast<int>(starts.size()); }
    int Height() const { return Rows() * rowHeight; }
    Index RowStart(int row) const override { return starts[row]; }
    Index RowEnd(int row) const override;
    int RowOf(Index column) const override;
    double RowTop(int row) const override { return row * rowHeight; }
    double RowBottom(int row) const override { return (row + 1) * rowHeight; }
    double CaretX(int row, Index column) const override { return XIn(row, column); }
    // Every x here is a whole pixel, the goal x of a vertical move too.
    Index CaretNearest(int row, double x) const override { return ColumnAt(row, static_cast<int>(x)); }
    // The x of the caret at column, from the left of its row.
    int XOf(Index column) const;
    int XIn(int row, Index column) const;  // the same on a given row
    // The caret place on row nearest to x (from the row's left).
    Index ColumnAt(int row, int x) const;
    // The unit whose cell holds x on row, or -1 beside the text.
    Index CharacterAt(int row, int x) const;
};

// Lays the log's lines out with the box's font and paints them: wrapping at
// spaces, or anywhere in a word longer than the row, never inside a
// surrogate pair or before a combining mark.
class LogViewLayout {
public:
    LogViewLayout();
    ~LogViewLayout();
    LogViewLayout(const LogViewLayout&) = delete;
    LogViewLayout& operator=(const LogViewLayout&) = delete;

    void SetFont(HFONT font);  // not owned; nullptr is the system's GUI font
    HFONT Font() const { return font_; }
    void SetWidth(int width) { width_ = width < 1 ? 1 : width; }
    int Width() const { return width_; }
    int RowHeight() const { return rowHeight_; }
    int SpaceWidth() const { return spaceWidth_; }

    LineLayout Layout(std::u16string text) const;

    // The colours a line is painted in.
    struct Colours {
        COLORREF text, background, selectedText, selectedBackground;
    };
    // Paints layout with its top-left at (x, y); the columns [from, to) are
    // selected, and breakSelected shows the line's break selected too.
    void Paint(HDC dc, const LineLayout& layout, int x, int y, LineLayout::Index from, LineLayout::Index to,
               bool breakSelected, const Colours& colours) const;

private:
    OwnedDc measure_;  // a memory DC with the font selected, for measuring
    HFONT font_ = nullptr;
    HGDIOBJ original_ = nullptr;  // the DC's own font, put back before it goes
    int width_ = 1;
    int rowHeight_ = 1;
    int spaceWidth_ = 1;
};
