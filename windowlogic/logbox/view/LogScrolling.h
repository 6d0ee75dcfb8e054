#pragma once
#include <algorithm>
#include <utility>
#include <vector>

#include "LogDocument.h"

// What of the log is on screen, and the scrolling, apart from the toolkit's
// scroll bar and painting. Line is the shell's laid-out line (a LaidOutLine);
// the shell lays lines out at the box's width and gives the height of the
// area the text is shown in.
//
// The scroll bar counts lines: its value is the first line shown; at its
// maximum the view is held to the bottom, so the last line is fully in view
// however many rows it wraps to. The maximum is found by laying out the last
// lines that fit, and the view lays out only the lines it shows, so a
// million lines cost no more than a few.
template <typename Line> class LogScrolling {
public:
    using Index = LogDocument::Index;
    using Position = LogDocument::Position;

    // The box, as the scrolling needs it.
    class Box {
    public:
        virtual Line LayOut(Index line) const = 0;  // at the box's width
        virtual double ViewHeight() const = 0;      // the area's height, margins included

    protected:
        ~Box() = default;
    };

    // A line on screen.
    struct Shown {
        Index line;
        double top;  // the area's y of its first row
        Line layout;
    };

    // margin: between the area's edges and the text.
    LogScrolling(const LogDocument& document, const Box& box, double margin)
        : document_(document), box_(box), margin_(margin)
    {}

    Index Value() const { return value_; }
    Index Maximum() const { return maximum_; }
    bool ShowsEnd() const { return value_ >= maximum_; }
    // The rows a page moves, of rowHeight each.
    int PageRows(double rowHeight) const { return std::max(1, static_cast<int>(Room() / std::max(1.0, rowHeight))); }

    // Brings the range up to date with the text and the area; the view
    // follows the end only when it was showing the end.
    void Update()
    {
        const bool followEnd = ShowsEnd();
        // The maximum is the first of the last lines that fit: laying out
        // those few from the end is all it takes, however long the text. The
        // last line is shown even when it alone overflows.
        const Index last = ShownLineCount() - 1;
        const auto [top, used] = FitAbove(last, box_.LayOut(last).LineHeight(), Room());
        endOverflows_ = top > 0 || used > Room();
        maximum_ = top;
        value_ = followEnd ? maximum_ : std::min(value_, maximum_);
        Invalidate();
    }
    void SetValue(Index value)
    {
        value = std::clamp<Index>(value, 0, maximum_);
        if (value != value_) {
            value_ = value;
            Invalidate();
        }
    }
    // The text or the layout changed: the lines shown are laid out anew.
    void Invalidate() { shownValid_ = false; }

    const std::vector<Shown>& ShownLines() const
    {
        if (shownValid_)
            return shown_;
        shown_.clear();
        const double height = box_.ViewHeight();
        const Index count = ShownLineCount();
        if (ShowsEnd() && endOverflows_) {
            // Held to the bottom: the last line ends a margin above the bottom edge.
            double top = height - margin_;
            for (Index i = count - 1; i >= 0 && top > 0; --i) {
                Line layout = box_.LayOut(i);
                top -= layout.LineHeight();
                shown_.push_back({i, top, std::move(layout)});
            }
            std::reverse(shown_.begin(), shown_.end());
        } else {
            double top = margin_;
            for (Index i = std::min(value_, count - 1); i < count && top < height; ++i) {
                Line layout = box_.LayOut(i);
                const double lineHeight = layout.LineHeight();
                shown_.push_back({i, top, std::move(layout)});
                top += lineHeight;
            }
        }
        shownValid_ = true;
        return shown_;
    }

    // The line shown on screen, or none.
    const Shown* ShownLine(Index line) const
    {
        for (const Shown& s : ShownLines()) {
            if (s.line == line)
                return &s;
        }
        return nullptr;
    }

    // The place under a point of the area, the nearest in the text.
    Position Hit(double x, double y) const
    {
        const std::vector<Shown>& lines = ShownLines();
        if (lines.empty())
            return document_.clamped({value_, 0});
        const Shown* target = &lines.front();
        for (const Shown& s : lines) {
            if (y >= s.top)
                target = &s;
        }
        const Line& layout = target->layout;
        const double inLine = y - target->top;
        int row = 0;
        while (row + 1 < layout.Rows() && inLine >= layout.RowBottom(row))
            ++row;
        return document_.clamped({target->line, layout.CaretNearest(row, x - margin_)});
    }

    // Scrolls just far enough that position's row is in view.
    void EnsureVisible(Position position)
    {
        position = document_.clamped(position);
        if (position.line < value_) {
            SetValue(position.line);
            return;
        }
        if (const Shown* s = ShownLine(position.line)) {
            const int row = s->layout.RowOf(position.column);
            if (s->top + s->layout.RowTop(row) >= 0 && s->top + s->layout.RowBottom(row) <= box_.ViewHeight())
                return;
        }
        // Scroll down just far enough that the position's row is the last one in view.
        const Line layout = box_.LayOut(position.line);
        const double rowBottom = layout.RowBottom(layout.RowOf(position.column));
        SetValue(FitAbove(position.line, rowBottom, Room()).first);
    }

private:
    // The empty box shows one empty line.
    Index ShownLineCount() const { return std::max<Index>(1, document_.lineCount()); }
    double Room() const { return box_.ViewHeight() - 2 * margin_; }
    // The lines before below laid out upwards while they fit in room on top
    // of the used height below them: the first one that fits, and the height used.
    std::pair<Index, double> FitAbove(Index below, double used, double room) const
    {
        Index top = below;
        while (top > 0) {
            const double height = box_.LayOut(top - 1).LineHeight();
            if (used + height > room)
                break;
            used += height;
            --top;
        }
        return {top, used};
    }

    const LogDocument& document_;
    const Box& box_;
    double margin_;
    Index value_ = 0;
    Index maximum_ = 0;
    bool endOverflows_ = false;  // the last lines fill more than the area
    mutable std::vector<Shown> shown_;
    mutable bool shownValid_ = false;
};
