#include "LogViewport.h"

#include <algorithm>

void LogViewport::Resize(int width, int height)
{
    layout_.SetWidth(width - 2 * kMargin);
    height_ = std::max(0, height);
    Update();
}

std::optional<RECT> LogViewport::CaretRect(Position position) const
{
    position = document_.clamped(position);
    const Shown* s = scrolling_.ShownLine(position.line);
    if (!s)
        return std::nullopt;
    const int row = s->layout.RowOf(position.column);
    const int left = kMargin + s->layout.XIn(row, position.column);
    const int top = static_cast<int>(s->top) + row * s->layout.rowHeight;
    return RECT{left, top, left + 1, top + s->layout.rowHeight};
}
