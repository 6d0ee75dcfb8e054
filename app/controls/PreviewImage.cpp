#include "PreviewImage.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QPainter>

#include "PreviewImageAccessible.h"

PreviewImage::PreviewImage(QWidget* parent) : QWidget(parent)
{
    // The whole box is painted on every paint: the window colour, then the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QAccessible::installFactory(&CreatePreviewImageAccessible);
}

void PreviewImage::showPicture(const orrindale::HeaderPicture& picture)
{
    picture_ = picture;
    decoded_ = false;
    if (!frame_.isActive())
        frame_.start(kFrameInterval, Qt::PreciseTimer, this);
}

void PreviewImage::clearPicture()
{
    frame_.stop();
    picture_ = orrindale::HeaderPicture();
    decoded_ = false;
    update();
}

void PreviewImage::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != frame_.timerId())
        return QWidget::timerEvent(event);
    frame_.stop();
    update();
}

void PreviewImage::resizeEvent(QResizeEvent* event)
{
    // Only what the box shows is decoded: a larger box needs more of the picture.
    decoded_ = false;
    QWidget::resizeEvent(event);
}

void PreviewImage::decode()
{
    // The last picture goes before the next is decoded (the view before the
    // rows it looks at), so the two never take memory together.
    image_ = QImage();
    pixels_ = orrindale::DecodedPicture();
    decoded_ = true;
    if (picture_.Empty())
        return;
    orrindale::DecodeBounds bounds;
    bounds.width = width();
    bounds.height = height();
    pixels_ = orrindale::DecodeJpeg(picture_.Data(), bounds);
    const qsizetype rowBytes = qsizetype{pixels_.width} * 3;
    if (pixels_.width <= 0 || pixels_.height <= 0 ||
        pixels_.rgb.size() < static_cast<std::size_t>(rowBytes * pixels_.height))
        return;
    // The decoder's rows are 24-bit RGB without padding: draw straight from them.
    image_ = QImage(static_cast<const uchar*>(pixels_.rgb.data()), pixels_.width, pixels_.height, rowBytes,
                    QImage::Format_RGB888);
}

void PreviewImage::paintEvent(QPaintEvent* event)
{
    if (!decoded_)
        decode();
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    if (!image_.isNull())
        painter.drawImage(QPoint(0, 0), image_);
}
