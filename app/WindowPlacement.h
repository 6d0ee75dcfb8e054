#pragma once
#include <QRect>

// Where a window that would cover `window` (its frame included) goes so that
// it lies within `area`, usually its screen's available geometry: moved just
// enough, along each axis, to fit, keeping its size. Along an axis where it is
// larger than the area, it starts where the area starts. A window that fits
// stays where it is; an empty area leaves it there too.
QRect PlaceWithin(const QRect& window, const QRect& area);
