/*
 * Renders PreviewImage into an image and compares single pixels with a separate decode of the same
 * JPEG, or with the window colour where no picture should be. The fixture tests grab the widget
 * without showing it, so they check content and not timing. The last test shows a real window and
 * counts paint events, to check that a burst of pictures is merged into few repaints.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <QCoreApplication>
#include <QImage>
#include <QPalette>
#include <QTest>

#include "HeaderPicture.h"
#include "HeaderPictures.h"
#include "JpegFixtures.h"
#include "PreviewImage.h"
#include "QtPrinters.h"

namespace {

using orrindale::Bytes;
using orrindale::HeaderPicture;
using orrindale::test::Loaded;

// The preview as it is drawn on the screen.
QImage Drawn(PreviewImage& preview)
{
    // grab() renders the widget at once, even while it is hidden, so no event loop or exposed
    // window is needed.
    return preview.grab().toImage();
}

// Any decoded picture: a whole one made by the tests, or the preview's own.
template <class Picture> QRgb DecodedPixel(const Picture& decoded, int x, int y)
{
    // Rows are packed with three bytes a pixel and no padding: in a picture 100 wide, x = 10, y =
    // 2 starts at byte (200 + 10) * 3 = 630. The caller must keep x and y inside the picture.
    const std::uint8_t* p = decoded.rgb.data() + (static_cast<std::size_t>(y) * decoded.width + x) * 3;
    // qRgb sets full opacity, so the result compares equal to an opaque pixel of the grabbed
    // image.
    return qRgb(p[0], p[1], p[2]);
}

class PreviewImageTest : public ::testing::Test {
protected:
    void SetUp() override { preview.resize(460, 215); }

    QRgb WindowColour() const { return preview.palette().color(QPalette::Window).rgb(); }

    PreviewImage preview;
};

TEST_F(PreviewImageTest, DrawsASmallPictureAtNaturalSizeFromTheTopLeft)
{
    const Bytes jpeg = orrindale::test::MakeJpeg(100, 50, orrindale::test::JpegKind::Baseline, 3);
    const auto decoded = orrindale::test::DecodeWhole(jpeg);
    preview.showPicture(Loaded(jpeg));

    const QImage drawn = Drawn(preview);
    ASSERT_EQ(drawn.size(), QSize(460, 215));
    // The far corners are 99 and 49, the last column and row of a 100 by 50 picture. The next loop
    // starts one pixel further on, so scaling or an offset of one pixel would show.
    for (const QPoint inside : {QPoint(0, 0), QPoint(10, 10), QPoint(99, 0), QPoint(0, 49), QPoint(99, 49)})
        EXPECT_EQ(drawn.pixel(inside), DecodedPixel(decoded, inside.x(), inside.y()))
            << inside.x() << "," << inside.y();
    for (const QPoint outside : {QPoint(100, 0), QPoint(0, 50), QPoint(100, 50), QPoint(459, 214)})
        EXPECT_EQ(drawn.pixel(outside), WindowColour()) << outside.x() << "," << outside.y();
}

TEST_F(PreviewImageTest, CutsALargePictureOffAtTheBoxEdges)
{
    const Bytes jpeg = orrindale::test::MakeJpeg(600, 300, orrindale::test::JpegKind::Baseline, 5);
    const auto decoded = orrindale::test::DecodeWhole(jpeg);
    preview.showPicture(Loaded(jpeg));

    const QImage drawn = Drawn(preview);
    ASSERT_EQ(drawn.size(), QSize(460, 215));
    // At natural size a point in the box is the same point in the picture, so (459, 214) must
    // match the picture's own (459, 214). Had it been shrunk to fit, that corner would hold the
    // pixel from (599, 299).
    for (const QPoint p : {QPoint(0, 0), QPoint(459, 0), QPoint(0, 214), QPoint(459, 214), QPoint(230, 100)})
        EXPECT_EQ(drawn.pixel(p), DecodedPixel(decoded, p.x(), p.y())) << p.x() << "," << p.y();
}

TEST_F(PreviewImageTest, EmptyOrClearedShowsOnlyTheWindowColour)
{
    EXPECT_EQ(Drawn(preview).pixel(10, 10), WindowColour());

    preview.showPicture(Loaded(orrindale::test::MakeJpeg(100, 50)));
    // Shows that a picture really was drawn; without this, the check after clearing would pass
    // even if nothing ever appeared.
    EXPECT_NE(Drawn(preview).pixel(10, 10), WindowColour());
    preview.clearPicture();
    EXPECT_EQ(Drawn(preview).pixel(10, 10), WindowColour());

    // A default-constructed picture counts as no picture and draws like a cleared preview.
    preview.showPicture(HeaderPicture());
    EXPECT_EQ(Drawn(preview).pixel(10, 10), WindowColour());
}

TEST_F(PreviewImageTest, APictureWhoseDataDoesNotDecodeDrawsWithoutHarm)
{
    const Bytes truncated = orrindale::test::TruncatedAfterHeader(orrindale::test::MakeJpeg(100, 50));
    const auto decoded = orrindale::DecodeJpeg(truncated);
    // The size survives the truncation because it stands in the header. These checks also stop the
    // test before DecodedPixel could index a buffer smaller than expected.
    ASSERT_EQ(decoded.width, 100);
    ASSERT_EQ(decoded.height, 50);
    preview.showPicture(Loaded(truncated));
    const QImage drawn = Drawn(preview);
    ASSERT_EQ(drawn.size(), QSize(460, 215));
    // Inside the picture: what the decoder made of it, not the window's colour.
    for (const QPoint inside : {QPoint(0, 0), QPoint(50, 25), QPoint(99, 49)})
        EXPECT_EQ(drawn.pixel(inside), DecodedPixel(decoded, inside.x(), inside.y()))
            << inside.x() << "," << inside.y();
    // Rules out a match by chance, where the decoder's fill would equal the window colour and an
    // undrawn picture would pass the loop above.
    EXPECT_NE(drawn.pixel(50, 25), WindowColour());
    EXPECT_EQ(drawn.pixel(200, 100), WindowColour());
}

TEST_F(PreviewImageTest, APictureThatClaimsTooMuchShowsAsOneThatDoesNotDecode)
{
    // A few hundred bytes whose header claims a progressive picture whose
    // coefficients alone would take hundreds of megabytes.
    for (const int side : {8192, 65500}) {
        SCOPED_TRACE(side);
        // A good picture goes first, so the window colour found later proves that the refused
        // picture also replaced the one before it.
        preview.showPicture(Loaded(orrindale::test::MakeJpeg(100, 50)));
        ASSERT_NE(Drawn(preview).pixel(10, 10), WindowColour());
        const HeaderPicture bomb = Loaded(orrindale::test::MakeClaimingJpeg(side, side));
        // The claimed size is still reported; only the drawing treats the picture as absent.
        ASSERT_EQ(bomb.Width(), side);
        preview.showPicture(bomb);
        const QImage drawn = Drawn(preview);
        for (const QPoint p : {QPoint(0, 0), QPoint(10, 10), QPoint(459, 214)})
            EXPECT_EQ(drawn.pixel(p), WindowColour()) << p.x() << "," << p.y();
    }
}

// A fast run shows thousands of pictures a second: the last one shown is the
// one drawn. (What a show costs: bench/PreviewShowMeasure.cpp.)
TEST_F(PreviewImageTest, ManyShownPicturesDrawTheLast)
{
    const HeaderPicture picture = Loaded(orrindale::test::MakeJpeg(460, 215));
    for (int i = 0; i < 20000; ++i)
        preview.showPicture(picture);

    // Made with a different last argument from the repeated picture, so that the two can be told
    // apart by their pixels.
    const Bytes other = orrindale::test::MakeJpeg(460, 215, orrindale::test::JpegKind::Baseline, 9);
    preview.showPicture(Loaded(other));
    EXPECT_EQ(Drawn(preview).pixel(5, 5), DecodedPixel(orrindale::test::DecodeWhole(other), 5, 5));
}

// Counts the paints that reach the screen.
class CountingPreview : public PreviewImage {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        PreviewImage::paintEvent(event);
    }
};

TEST(PreviewImageRepaint, AShownPictureIsPaintedSoonOnceForABurst)
{
    CountingPreview preview;
    preview.resize(460, 215);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    // Lets the paints caused by opening the window finish, so that they are not counted as part of
    // the burst.
    QTest::qWait(PreviewImage::kFrameInterval * 2);
    const int before = preview.paints;

    // Pictures shown in separate turns of the event loop, as a run delivers them.
    const HeaderPicture picture = Loaded(orrindale::test::MakeJpeg(460, 215));
    // The burst is timed because a slow machine may fairly paint more often during it.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        preview.showPicture(picture);
        QCoreApplication::processEvents();
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Returns as soon as one paint has been counted since the baseline, at once if that happened
    // during the burst, and gives up after two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.paints > before; }, 2000))
        << "the last picture reaches the screen";
    // Leaves time for late repaints to arrive, so that surplus ones are counted too.
    QTest::qWait(PreviewImage::kFrameInterval * 3);
    // One paint for each full interval of the burst, plus three spare for its edges and the wait
    // after it: a burst lasting ten intervals may paint 13 times.
    const int frames = static_cast<int>(elapsed.count() / PreviewImage::kFrameInterval) + 3;
    EXPECT_LE(preview.paints - before, frames) << "painted at most once a frame, not once a picture";
}

}  // namespace
