#include "LogViewport.h"

#include <algorithm>

void LogViewport::Resize(int width, int height)
{
    layout_.SetWidth(width - 2 * kMargin);
    height_ = std::max(0, height);
    Update();
}

int LogViewport::PageRows() const
{
    return std::max(1, Room() / layout_.RowHeight());
}

LineLayout LogViewport::LayoutLine(Index i) const
{
    return layout_.Layout(document_.line(i));
}

std::pair<LogViewport::Index, int> LogViewport::FitAbove(Index below, int used, int room) const
{
    Index top = below;
    while (top > 0) {
        const int height = LayoutLine(top - 1).Height();
        if (used + height > room)
            break;
        used += height;
        --top;
    }
    return {top, used};
}

void LogViewport::Update()
{
    const bool followEnd = ShowsEnd();
    const Index last = ShownLineCount() - 1;
    const auto [top, used] = FitAbove(last, LayoutLine(last).Height(), Room());
    endOverflows_ = top > 0 || used > Room();
    maximum_ = top;
    value_ = followEnd ? maximum_ : std::min(value_, maximum_);
    Invalidate();
}

void LogViewport::SetValue(Index value)
{
    value = std::clamp<Index>(value, 0, maximum_);
    if (value != value_) {
        value_ = value;
        Invalidate();
    }
}

const std::vector<LogViewport::Shown>& LogViewport::ShownLines() const
{
    if (shownValid_)
        return shown_;
    shown_.clear();
    const Index count = ShownLineCount();
    if (ShowsEnd() && endOverflows_) {
        // Held to the bottom: the last line ends a margin above the bottom edge.
        int top = height_ - kMargin;
        for (Index i = count - 1; i >= 0 && top > 0; --i) {
            LineLayout layout = LayoutLine(i);
            top -= layout.Height();
            shown_.push_back({i, top, std::move(layout)});
        }
        std::reverse(shown_.begin(), shown_.end());
    } else {
        int top = kMargin;
        for (Index i = std::min(value_, count - 1); i < count && top < height_; ++i) {
            LineLayout layout = LayoutLine(i);
            const int height = layout.Height();
            shown_.push_back({i, top, std::move(layout)});
            top += height;
        }
    }
    shownValid_ = true;
    return shown_;
}

LogViewport::Position LogViewport::Hit(POINT point) const
{
    const std::vector<Shown>& lines = ShownLines();
    if (lines.empty())
        return document_.clamped({value_, 0});
    const Shown* target = &lines.front();
    for (const Shown& s : lines) {
        if (point.y >= s.top)
            target = &s;
    }
    const int y = static_cast<int>(point.y) - target->top;
    const int row = std::clamp(y / target->layout.rowHeight, 0, target->layout.Rows() - 1);
    return document_.clamped(
        {target->line, target->layout.ColumnAt(y < 0 ? 0 : row, static_cast<int>(point.x) - kMargin)});
}

std::optional<RECT> LogViewport::CaretRect(Position position) const
{
    position = document_.clamped(position);
    for (const Shown& s : ShownLines()) {
        if (s.line != position.line)
            continue;
        const int row = s.layout.RowOf(position.column);
        const int left = kMargin + s.layout.XIn(row, position.column);
        const int top = s.top + row * s.layout.rowHeight;
        return RECT{left, top, left + 1, top + s.layout.rowHeight};
    }
    return std::nullopt;
}

void LogViewport::EnsureVisible(Position position)
{
    position = document_.clamped(position);
    if (position.line < value_) {
        SetValue(position.line);
        return;
    }
    const std::optional<RECT> rect = CaretRect(position);
    if (rect && rect->top >= 0 && rect->bottom <= height_)
        return;
    // Scroll down just far enough that the position's row is the last one in view.
    const LineLayout layout = LayoutLine(position.line);
    const int rowBottom = (layout.RowOf(position.column) + 1) * layout.rowHeight;
    SetValue(FitAbove(position.line, rowBottom, Room()).first);
}
