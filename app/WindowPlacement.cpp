#include "WindowPlacement.h"

#include <algorithm>

namespace {

int PlaceAlong(int start, int length, int areaStart, int areaLength)
{
    if (length > areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

}  // namespace

QRect PlaceWithin(const QRect& window, const QRect& area)
{
    if (area.isEmpty())
        return window;
    const QPoint topLeft(PlaceAlong(window.x(), window.width(), area.x(), area.width()),
                         PlaceAlong(window.y(), window.height(), area.y(), area.height()));
    return QRect(topLeft, window.size());
}
