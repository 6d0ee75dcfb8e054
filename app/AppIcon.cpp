#include "AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

QImage PaintAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64 x 64 grid, scaled to the size asked for.
    painter.scale(size / 64.0, size / 64.0);

    // The frame and the picture in it: sky, sun and a green hill.
    const QRectF frame(3, 7, 50, 42);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x6b, 0x44, 0x23));
    painter.drawRoundedRect(frame, 4, 4);
    const QRectF picture = frame.adjusted(5, 5, -5, -5);
    QLinearGradient sky(picture.topLeft(), picture.bottomLeft());
    sky.setColorAt(0, QColor(0x5d, 0xb2, 0xec));
    sky.setColorAt(1, QColor(0xd6, 0xef, 0xff));
    painter.setBrush(sky);
    painter.drawRect(picture);
    painter.setBrush(QColor(0xff, 0xd2, 0x3f));
    painter.drawEllipse(QPointF(picture.left() + 10, picture.top() + 9), 5, 5);
    QPainterPath hill;
    hill.moveTo(picture.bottomLeft());
    hill.lineTo(picture.left(), picture.bottom() - 9);
    hill.quadTo(picture.center().x() - 2, picture.top() + 8, picture.right(), picture.bottom() - 12);
    hill.lineTo(picture.bottomRight());
    hill.closeSubpath();
    painter.setBrush(QColor(0x3c, 0x9a, 0x48));
    painter.drawPath(hill);

    // The download arrow, outlined so that it stands out from the frame.
    const QPolygonF arrow({{42, 24}, {54, 24}, {54, 42}, {62, 42}, {48, 60}, {34, 42}, {42, 42}});
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(0x1f, 0x6f, 0xd1));
    painter.drawPolygon(arrow);
    return image;
}

QIcon AppIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(PaintAppIcon(size)));
    return icon;
}
