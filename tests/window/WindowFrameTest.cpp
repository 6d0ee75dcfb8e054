// The program's window under a real X server and a window manager that frames
// it: Xvfb and openbox, started by the test on a display of their own. The
// frame is the window manager's, known only once the window is on the screen,
// and it is the X server's word on where everything stands that counts.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "ChildProcess.h"
#include "HttpClient.h"
#include "Main.h"
#include "OwnedProcess.h"
#include "QtPrinters.h"
#include "RequiredTools.h"

namespace {

// What an X tool prints, or an empty text when it did not run.
QString RunTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(10'000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(tool.readAll());
}

// Xvfb on a display it picks itself among the free ones (so that tests
// running side by side never share one), with one screen of the given size,
// and openbox managing it, with settings and caches of its own.
class FramedDisplay {
public:
    FramedDisplay(const QString& xvfb, const QString& openbox, QSize screen)
    {
        if (!home_.isValid())
            return;
        const QString size = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
        // -displayfd: the display's number on standard output once it listens.
        // Only that: what the server says of the displays it passed over on
        // the way (one a desktop's own X server holds, say) goes to its error
        // output, kept for the log.
        server_->setProcessChannelMode(QProcess::SeparateChannels);
        server_->start(xvfb, {"-displayfd", "1", "-screen", "0", size, "-nolisten", "tcp", "-noreset"});
        QElapsedTimer waited;
        waited.start();
        QString number;
        while (!number.contains('\n') && waited.elapsed() < 10'000) {
            if (server_->waitForFinished(20))
                return;
            number += QString::fromLocal8Bit(server_->readAllStandardOutput());
        }
        if (!number.contains('\n'))
            return;
        display_ = ':' + number.trimmed();

        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.remove("WAYLAND_DISPLAY");
        environment_.insert("DISPLAY", display_);
        environment_.insert("HOME", home_.path());
        environment_.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        environment_.insert("XDG_CACHE_HOME", home_.filePath("cache"));
        environment_.insert("XDG_DATA_HOME", home_.filePath("data"));
        environment_.remove("DBUS_SESSION_BUS_ADDRESS");
        windowManager_->setProcessEnvironment(environment_);
        windowManager_->start(openbox, {"--sm-disable"});
        // Managing once it names itself on the root window.
        while (waited.elapsed() < 20'000 && windowManager_->state() != QProcess::NotRunning) {
            if (RunTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, environment_).contains("window id")) {
                ready_ = true;
                return;
            }
            windowManager_->waitForFinished(50);
        }
    }

    bool Ready() const { return ready_; }
    QString Display() const { return display_; }
    const QProcessEnvironment& Environment() const { return environment_; }
    QString Log()
    {
        return QString::fromLocal8Bit(server_->readAllStandardError() + windowManager_->readAll());
    }

private:
    QTemporaryDir home_;
    OwnedProcess server_;
    OwnedProcess windowManager_;  // after the server: it goes first
    QString display_;
    QProcessEnvironment environment_;
    bool ready_ = false;
};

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
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString window = QString::number(form.winId());
    std::cout << RunTool("xwininfo", {"-id", window}, environment).toStdString()
              << RunTool("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}, environment).toStdString()
              << RunTool("xprop", {"-root", "_NET_WORKAREA"}, environment).toStdString() << std::endl;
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
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString openbox = QStandardPaths::findExecutable("openbox");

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
        FramedDisplay display(xvfb, openbox, c.screen);
        ASSERT_TRUE(display.Ready()) << display.Log().toStdString();

        QProcessEnvironment environment = display.Environment();
        OnRealPlatform(environment);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("QT_SCALE_FACTOR", c.scale);
        const ChildRun run = RunTestInChild("WindowFrameChild.ReportsWhereTheFramedWindowSettles", environment);
        const std::string output = run.output.toStdString();
        ASSERT_EQ(run.exitCode, 0) << output << display.Log().toStdString();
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
