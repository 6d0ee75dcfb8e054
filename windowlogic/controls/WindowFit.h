#pragma once

// Where a window goes along one axis of the area it should lie within (a
// screen's free area): where it is when it fits, else just far enough in to
// fit, and at the area's start when it is longer than the area. An empty area
// leaves it where it is.
constexpr int PlaceAlong(int start, int length, int areaStart, int areaLength) noexcept
{
    if (areaLength <= 0)
        return start;
    if (length > areaLength)
        return areaStart;
    const int last = areaStart + areaLength - length;
    return start < areaStart ? areaStart : start > last ? last : start;
}
