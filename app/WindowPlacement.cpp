/*
 * Places a window by fitting each axis separately through PlaceAlong; FrameFit repeats this only
 * when the frame's size has changed.
 */
#include "WindowPlacement.h"

#include "WindowFit.h"

QRect PlaceWithin(const QRect& window, const QRect& area)
{
    if (area.isEmpty())
        return window;
    const QPoint topLeft(PlaceAlong(window.x(), window.width(), area.x(), area.width()),
                         PlaceAlong(window.y(), window.height(), area.y(), area.height()));
    return QRect(topLeft, window.size());
}

std::optional<QPoint> FrameFit::Refit(const QRect& frame, const QRect& area)
{
    if (frame.size() == fitted_)
        return std::nullopt;
    // Stored even when no move follows, so a later drag at this size is left alone.
    fitted_ = frame.size();
    const QPoint placed = PlaceWithin(frame, area).topLeft();
    if (placed == frame.topLeft())
        return std::nullopt;
    return placed;
}
