// The program's window under a real X server and a window manager that frames
// it: Xvfb and openbox, started by the test on a display of their own. The
// frame is the window manager's, known only once the window is on the screen,
// and it is the X server's word on where everything stands that counts.
#include <gtest/gtest.h>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include "ChildProcess.h"
#include "FramedDisplay.h"
#include "HttpClient.h"
#include "Main.h"
#include "QtPrinters.h"
#include "RequiredTools.h"

namespace {

// What an X tool prints on this process's display.
std::string RunTool(const std::vector<std::string>& argv)
{
    return orrindale::test::RunProcess(argv, "/dev/null").output;
}

// The environment a child run on display has: the system's, with the
// display's variables.
QProcessEnvironment EnvironmentOf(const orrindale::test::FramedDisplay& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const std::string& name : orrindale::test::FramedDisplay::UnsetVariables())
        environment.remove(QString::fromStdString(name));
    for (const auto& [name, value] : display.Environment())
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    return environment;
}

// The window as the program shows it on the display the parent names, once
// the window manager's frame has arrived and the window has settled: what Qt
// makes of it, then the X server's own figures in device pixels.
TEST(WindowFrameChild, ReportsWhereTheFramedWindowSettles)
{
    if (!InTestChild())
        GTEST_SKIP() << "runs only as the child of WindowFrame.FrameStaysOnTheScreen";
    std::cout << "platform " << QGuiApplication::platformName().toStdString() << std::endl;
    TForm1 form(std::make_shared<orrindale::HttpClient>(orrindale::HttpClient::Endpoint{"127.0.0.1", 9}));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QWindow& native = *form.windowHandle();
    const bool framed = QTest::qWaitFor([&] { return native.frameGeometry() != native.geometry(); }, 10'000);
    // Settled once nothing has moved for a while: the fit moves the window
    // once the frame is known, and the window manager answers that move.
    QRect last = native.frameGeometry();
    QElapsedTimer still;
    still.start();
    QElapsedTimer waited;
    waited.start();
    constexpr qint64 kRest = 500;
    while (still.elapsed() < kRest && waited.elapsed() < 10'000) {
        QTest::qWait(20);
        QGuiApplication::sync();
        if (native.frameGeometry() != last) {
            last = native.frameGeometry();
            still.restart();
        }
    }
    std::cout << "qt-frame " << last.x() << ' ' << last.y() << ' ' << last.width() << ' ' << last.height()
              << " client " << form.width() << ' ' << form.height() << std::endl;
    const std::string window = std::to_string(form.winId());
    std::cout << RunTool({"xwininfo", "-id", window}) << RunTool({"xprop", "-id", window, "_NET_FRAME_EXTENTS"})
              << RunTool({"xprop", "-root", "_NET_WORKAREA"}) << std::endl;
    std::cout << "graphics drivers [" << GraphicsDriversLoaded().toStdString() << "]" << std::endl;
    EXPECT_TRUE(framed) << "the window manager's frame never reached the window";
    EXPECT_GE(still.elapsed(), kRest) << "the window never came to rest";
}

std::string Text(const QRect& r)
{
    return std::to_string(r.x()) + ',' + std::to_string(r.y()) + ' ' + std::to_string(r.width()) + 'x' +
           std::to_string(r.height());
}

// The numbers after label in the child's report, or none.
std::vector<int> Numbers(const QString& output, const QString& label)
{
    const QRegularExpressionMatch found =
        QRegularExpression(QRegularExpression::escape(label) + R"(((?:[\s,]+-?\d+)+))").match(output);
    std::vector<int> numbers;
    if (!found.hasMatch())
        return numbers;
    for (const QString& n : found.captured(1).split(QRegularExpression(R"([\s,]+)"), Qt::SkipEmptyParts))
        numbers.push_back(n.toInt());
    return numbers;
}

// Each case on a screen of its own size at a scale of its own; the client
// area and the free area in device pixels, as the X server has them, and the
// frame as the window manager draws it around the client area.
TEST(WindowFrame, FrameStaysOnTheScreen)
{
    ASSERT_TRUE(orrindale::test::ToolInstalled("Xvfb", "xvfb"));
    ASSERT_TRUE(orrindale::test::ToolInstalled("openbox", "openbox"));
    ASSERT_TRUE(orrindale::test::ToolInstalled("xprop", "x11-utils"));
    ASSERT_TRUE(orrindale::test::ToolInstalled("xwininfo", "x11-utils"));
    ASSERT_TRUE(PlatformPluginInstalled("libqxcb", "libqt6gui6"));

    struct Case {
        const char* what;
        QSize screen;
        const char* scale;
        QSize client;
        // Where the client area stands when the window's own place fits: the
        // place is given before the frame is known, so it is the client area's.
        std::optional<QPoint> clientAt;
    };
    const std::vector<Case> cases = {
        {"100 % on a large screen: its own place", {1920, 1080}, "1", {864, 263}, QPoint(321, 288)},
        {"125 % on a 1280 pixel wide screen: in from the right", {1280, 1024}, "1.25", {1080, 329}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<orrindale::test::FramedDisplay> display;
        try {
            display = std::make_unique<orrindale::test::FramedDisplay>(c.screen.width(), c.screen.height());
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }

        QProcessEnvironment environment = EnvironmentOf(*display);
        OnRealPlatform(environment);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("QT_SCALE_FACTOR", c.scale);
        const ChildRun run = RunTestInChild("WindowFrameChild.ReportsWhereTheFramedWindowSettles", environment);
        const std::string output = run.output.toStdString();
        ASSERT_EQ(run.exitCode, 0) << output << display->Log();
        ASSERT_TRUE(run.output.contains(QRegularExpression("^platform xcb", QRegularExpression::MultilineOption)))
            << output;
        EXPECT_TRUE(run.output.contains("graphics drivers []")) << output;

        const std::vector<int> x = Numbers(run.output, "Absolute upper-left X:");
        const std::vector<int> y = Numbers(run.output, "Absolute upper-left Y:");
        const std::vector<int> width = Numbers(run.output, "Width:");
        const std::vector<int> height = Numbers(run.output, "Height:");
        const std::vector<int> extents = Numbers(run.output, "_NET_FRAME_EXTENTS(CARDINAL) =");
        const std::vector<int> free = Numbers(run.output, "_NET_WORKAREA(CARDINAL) =");
        ASSERT_TRUE(x.size() == 1 && y.size() == 1 && width.size() == 1 && height.size() == 1) << output;
        ASSERT_EQ(extents.size(), 4u) << output;  // left, right, top, bottom
        ASSERT_GE(free.size(), 4u) << output;     // the first desktop's: x, y, width, height
        const QRect client(x[0], y[0], width[0], height[0]);
        const QRect frame = client.adjusted(-extents[0], -extents[2], extents[1], extents[3]);
        const QRect area(free[0], free[1], free[2], free[3]);

        EXPECT_EQ(client.size(), c.client);
        EXPECT_GT(frame.width(), client.width()) << "the window manager draws no frame: " << output;
        EXPECT_GT(frame.height(), client.height()) << "the window manager draws no frame: " << output;
        EXPECT_EQ(Text(area), Text(QRect(QPoint(0, 0), c.screen))) << output;
        EXPECT_TRUE(area.contains(frame)) << "frame " << Text(frame) << " outside " << Text(area) << '\n' << output;
        if (c.clientAt) {
            EXPECT_EQ(client.topLeft(), *c.clientAt) << output;
        }
    }
}

}  // namespace
