/*
 * Checks the arithmetic that keeps a window on its screen, first on bare rectangles and then on
 * the real form. PlaceWithin and FrameFit are called directly, with tables of positions and the
 * answers expected. The last two tests work as a pair: the parent describes a virtual screen in a
 * file, starts the child test with it, and the child shows the form and prints where it stands.
 * The parent then parses that one line, so the order of its numbers is a contract between the two.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "ChildProcess.h"
#include "HttpClient.h"
#include "Main.h"
#include "QtPrinters.h"
#include "WindowPlacement.h"

namespace {

TEST(PlaceWithin, MovesJustEnoughToFitAndKeepsTheSize)
{
    struct Case {
        const char* what;
        QRect window;
        QRect area;
        QPoint expected;
    };
    const QRect screen(0, 0, 1024, 576);
    // Each axis is moved on its own: past the right edge, 321 + 868 = 1189 exceeds 1024, so x
    // becomes 1024 - 868 = 156 while y stays 288. When the window is larger than the area, the
    // left or top edge wins, so 868 in a width of 853 gives x = 0, not -15. An empty area leaves
    // the position as it was.
    const std::vector<Case> cases = {
        {"fits", {321, 288, 868, 267}, {0, 0, 1920, 1080}, {321, 288}},
        {"touches the right and bottom edges", {156, 309, 868, 267}, screen, {156, 309}},
        {"past the right edge", {321, 288, 868, 267}, screen, {156, 288}},
        {"past the bottom edge", {100, 400, 868, 267}, screen, {100, 309}},
        {"past both", {321, 400, 868, 267}, screen, {156, 309}},
        {"left of the area", {-50, 10, 100, 100}, screen, {0, 10}},
        {"above the area", {10, -50, 100, 100}, screen, {10, 0}},
        {"wider than the area", {321, 288, 868, 267}, {0, 0, 853, 480}, {0, 213}},
        {"taller than the area", {20, 50, 100, 700}, screen, {20, 0}},
        {"larger than the area", {321, 288, 868, 267}, {0, 0, 640, 200}, {0, 0}},
        {"exactly the area", {5, 5, 1024, 576}, screen, {0, 0}},
        {"an area away from the origin", {321, 288, 868, 267}, {1000, 100, 800, 600}, {1000, 288}},
        {"a second screen left of the first", {-500, 288, 868, 267}, {-1280, 0, 1280, 1024}, {-868, 288}},
        {"an empty area", {321, 288, 868, 267}, {}, {321, 288}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed = PlaceWithin(c.window, c.area);
        EXPECT_EQ(placed.topLeft(), c.expected);
        // Checked for the oversized cases too: a window that cannot fit is moved, never shrunk.
        EXPECT_EQ(placed.size(), c.window.size());
    }
}

// The frame as a window manager makes it known, step by step: each step the
// frame where it stands and where the window must go (or nothing: it stays).
// 864 x 263 at 125 % on a 1280 x 720 screen is 1080 x 329 device pixels on
// a free area of 1280 x 720; a frame of 1 pixel each side and a title of 24.
TEST(FrameFit, FitsAgainWhenTheFrameBecomesKnown)
{
    struct Step {
        QRect frame;
        std::optional<QPoint> expected;
    };
    struct Case {
        const char* what;
        QRect area;
        std::vector<Step> steps;
    };
    const QRect screen(0, 0, 1280, 720);
    // The answer depends on the earlier steps, not only on the rectangle. A frame of a new size is
    // fitted: 200 + 1082 = 1282 passes 1280, so x becomes 1280 - 1082 = 198. A frame of the size
    // already seen gets no answer even when it sticks out, as at 900, 600; otherwise the window
    // would jump back whenever the user dragged it over an edge.
    const std::vector<Case> cases = {
        {"client area alone, then the frame sticks out by a pixel each side",
         screen,
         {{{200, 360, 1080, 329}, std::nullopt},
          {{200, 360, 1082, 354}, QPoint(198, 360)},
          {{198, 360, 1082, 354}, std::nullopt}}},
        {"the frame's top-left where the client area was, sticking out below",
         screen,
         {{{200, 391, 1080, 329}, std::nullopt}, {{200, 391, 1082, 354}, QPoint(198, 366)}}},
        {"a frame that fits stays",
         screen,
         {{{100, 288, 1080, 329}, std::nullopt}, {{100, 288, 1082, 354}, std::nullopt}}},
        {"known at once and sticking out", screen, {{{321, 288, 1082, 354}, QPoint(198, 288)}}},
        {"moved by the user afterwards: stays where the user put it",
         screen,
         {{{198, 360, 1082, 354}, std::nullopt},
          {{900, 600, 1082, 354}, std::nullopt},
          {{-50, 0, 1082, 354}, std::nullopt}}},
        {"a frame that changes again is fitted again",
         screen,
         {{{198, 360, 1082, 354}, std::nullopt}, {{198, 360, 1090, 360}, QPoint(190, 360)}}},
        {"on a second screen left of the first",
         QRect(-1280, 0, 1280, 720),
         {{{-1080, 100, 1080, 329}, std::nullopt}, {{-1080, 100, 1082, 354}, QPoint(-1082, 100)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One object for all steps of a case, because it carries what it saw from one call to the
        // next; a new one for each case, so that no case inherits a frame size from the one
        // before.
        FrameFit fit;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            EXPECT_EQ(fit.Refit(c.steps[i].frame, c.area), c.steps[i].expected);
        }
    }
}

// The window on the child's one screen: where it stands, with and without
// its frame, and the screen's free area.
TEST(WindowPlacementChild, ReportsWhereTheWindowStands)
{
    if (!InTestChild())
        GTEST_SKIP() << "runs only as the child of WindowPlacement.StaysOnItsScreen";
    TForm1 form(std::make_shared<orrindale::HttpClient>(orrindale::HttpClient::Endpoint{"127.0.0.1", 9}));
    form.show();
    // The frame is read only after the window is exposed, since before that its geometry need not
    // include the frame yet.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect frame = form.frameGeometry();
    const QRect area = form.screen()->availableGeometry();
    // Twelve numbers: position, size without the frame, frame rectangle, free area. The parent
    // picks them out by index, so a change here needs the same change there.
    std::cout << "placed " << form.pos().x() << ' ' << form.pos().y() << ' ' << form.width() << ' ' << form.height()
              << ' ' << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height() << ' '
              << area.x() << ' ' << area.y() << ' ' << area.width() << ' ' << area.height() << std::endl;
}

// Each case on a virtual screen of its own (in device pixels) at a scale of
// its own; places in the window's own (scaled) pixels. The offscreen
// platform puts a frame of 2 device pixels around the window: 868 x 267 with
// it up to 125 %, 866 x 265 at 150 %.
TEST(WindowPlacement, StaysOnItsScreen)
{
    struct Case {
        const char* what;
        QRect screen;
        const char* scale;
        QPoint expected;
    };
    // The expected places follow from the scaled screen: at 150 %, 1280 x 720 becomes 853 x 480,
    // the frame's 866 is too wide, so x = 0, and y = 480 - 265 = 215. At 100 % on 1024 x 768, x =
    // 1024 - 868 = 156, while 288 + 267 = 555 fits and y stays.
    const std::vector<Case> cases = {
        {"100 % on a large screen: its own place", {0, 0, 1920, 1080}, "1", {321, 288}},
        {"125 % on 1280 x 720 (1024 x 576): in from the right", {0, 0, 1280, 720}, "1.25", {156, 288}},
        {"150 % on 1280 x 720 (853 x 480): wider than the screen", {0, 0, 1280, 720}, "1.5", {0, 215}},
        {"100 % on 1024 x 768", {0, 0, 1024, 768}, "1", {156, 288}},
        {"100 % on 640 x 200: larger than the screen", {0, 0, 640, 200}, "1", {0, 0}},
        {"a screen away from the origin", {1000, 100, 800, 600}, "1", {1000, 288}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile config(dir.filePath("screen.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The pixel ratio is fixed at 1.0, so the scale of a case comes from QT_SCALE_FACTOR
        // alone.
        config.write(QStringLiteral(R"({"screens": [{"name": "virtual", "x": %1, "y": %2, "width": %3, "height": %4,)"
                                    R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0}]})")
                         .arg(c.screen.x())
                         .arg(c.screen.y())
                         .arg(c.screen.width())
                         .arg(c.screen.height())
                         .toUtf8());
        // Closing flushes the buffered text to disk; without it the child could find an empty or
        // partial file.
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
        environment.insert("QT_SCALE_FACTOR", c.scale);

        // Qt reads the platform and the scale when the application starts, so each case needs a
        // process of its own. The name must match the child test above exactly.
        const ChildRun run = RunTestInChild("WindowPlacementChild.ReportsWhereTheWindowStands", environment);
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        const QRegularExpressionMatch placed = QRegularExpression(R"(placed((?: -?\d+){12}))").match(run.output);
        ASSERT_TRUE(placed.hasMatch()) << run.output.toStdString();
        std::vector<int> n;
        // The captured text begins with a space, so empty parts are skipped to keep the indexes
        // below right.
        for (const QString& number : placed.captured(1).split(' ', Qt::SkipEmptyParts))
            n.push_back(number.toInt());
        const QPoint pos(n[0], n[1]);
        const QSize size(n[2], n[3]);
        const QRect frame(n[4], n[5], n[6], n[7]);
        const QRect area(n[8], n[9], n[10], n[11]);

        EXPECT_EQ(pos, c.expected);
        EXPECT_EQ(size, QSize(864, 263));
        // In Qt a widget's position includes its frame but its width and height do not, hence
        // equality here and strictly greater sizes below.
        EXPECT_EQ(frame.topLeft(), pos);
        EXPECT_GT(frame.width(), size.width());  // the frame counts
        EXPECT_GT(frame.height(), size.height());
        // Containment can only be asked of a frame that fits: the 150 %, the 640 x 200 and the 800
        // pixel wide cases are too narrow for it and rest on the expected position alone.
        if (frame.width() <= area.width() && frame.height() <= area.height()) {
            EXPECT_TRUE(area.contains(frame)) << "frame outside " << area.width() << " x " << area.height();
        }
    }
}

}  // namespace
