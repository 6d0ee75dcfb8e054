#pragma once
#include <QBasicTimer>
#include <QImage>
#include <QWidget>

#include "HeaderPicture.h"
#include "JpegDecode.h"

// The preview of the last picture shown: drawn at its natural size from the
// top-left corner, cut off at the box's edges, the rest in the window colour.
//
// Showing only keeps the picture (copies share its bytes) and asks for a
// repaint, at most kFrameInterval after the picture before; the JPEG is
// decoded when the box is painted, so a run that shows thousands of pictures
// a second decodes only the few that reach the screen. Only the part of the
// picture that the box shows is decoded, within DecodeJpeg's bounds of memory
// and time, whatever size the picture claims; one that cannot be decoded
// within them shows as one whose data does not decode: the window colour.
class PreviewImage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFrameInterval = 40;  // ms: 25 pictures a second are plenty to watch

    explicit PreviewImage(QWidget* parent = nullptr);

    void showPicture(const orrindale::HeaderPicture& picture);
    void clearPicture();
    // The picture last shown, empty when none is.
    const orrindale::HeaderPicture& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void decode();

    orrindale::HeaderPicture picture_;  // the picture to draw
    bool decoded_ = true;               // decoded_ and image_ belong to picture_
    orrindale::DecodedPicture pixels_;  // the decoded picture, owner of image_'s rows
    QImage image_;                      // a view of pixels_, nothing drawn when null
    QBasicTimer frame_;                 // running while a repaint waits for its turn
};
