#pragma once
#include <optional>

#include <QRect>

// Where a window that would cover `window` (its frame included) goes so that
// it lies within `area`, usually its screen's available geometry: moved just
// enough, along each axis, to fit, keeping its size. Along an axis where it is
// larger than the area, it starts where the area starts. A window that fits
// stays where it is; an empty area leaves it there too.
QRect PlaceWithin(const QRect& window, const QRect& area);

// Keeps a window's frame within its screen's free area as the frame becomes
// known. A window manager that frames windows makes the frame known only once
// the window is on the screen, so a window placed before by its client area
// alone may stick out by the frame's width: each time the frame's size
// changes, the window is fitted again, moved only as far as it must. A frame
// of a size already fitted stays wherever it is (the user may have moved it).
class FrameFit {
public:
    // Where the frame's top-left goes now, or nothing when it stays.
    std::optional<QPoint> Refit(const QRect& frame, const QRect& area);

private:
    QSize fitted_;  // the frame's size when it was last fitted
};
