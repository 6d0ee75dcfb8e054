#pragma once
#include <QIcon>
#include <QImage>

// The program's icon, drawn rather than stored: a picture in a wooden frame
// with a download arrow over its lower right corner. The desktop's copy of the
// same shapes is the SVG under app/desktop/icons; a change goes to both.
QImage PaintAppIcon(int size);

// The icon at the sizes window managers and task bars ask for.
QIcon AppIcon();
