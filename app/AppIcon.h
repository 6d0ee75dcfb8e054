#pragma once
#include <QIcon>
#include <QImage>

// The program's icon, drawn rather than stored: a picture in a wooden frame
// with a download arrow over its lower right corner.
QImage PaintAppIcon(int size);

// The icon at the sizes window managers and task bars ask for.
QIcon AppIcon();
