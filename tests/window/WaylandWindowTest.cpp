// The program's window under a real Wayland compositor: weston's headless
// backend, started by the test on a socket of its own.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWindow>

#include "ChildProcess.h"
#include "HttpClient.h"
#include "Main.h"
#include "Process.h"
#include "QtPrinters.h"
#include "RequiredTools.h"

namespace {

// A headless weston with a runtime folder of its own (private, as Wayland
// requires), stopped with its clients when it goes, whatever the test did.
class HeadlessWeston {
public:
    explicit HeadlessWeston(const std::string& program)
        : socket_(QStringLiteral("orrindale-test-%1").arg(QCoreApplication::applicationPid()))
    {
        if (!runtime_.isValid())
            return;
        // Only the headless backend, whatever session the tests run in.
        process_.Start({"/usr/bin/env", "-u", "WAYLAND_DISPLAY", "-u", "DISPLAY",
                        "XDG_RUNTIME_DIR=" + runtime_.path().toStdString(), program, "--backend=headless-backend.so",
                        "--socket=" + socket_.toStdString(), "--idle-time=0", "--no-config"},
                       log_.filePath("weston.log").toStdString());
        // Ready once it listens on its socket.
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(QDir(runtime_.path()).filePath(socket_)) && waited.elapsed() < 10'000) {
            if (process_.Ended())
                return;
            QThread::msleep(20);
        }
    }

    HeadlessWeston(const HeadlessWeston&) = delete;
    HeadlessWeston& operator=(const HeadlessWeston&) = delete;

    bool Ready() { return !process_.Ended() && QFileInfo::exists(QDir(runtime_.path()).filePath(socket_)); }
    QString Socket() const { return socket_; }
    QString RuntimeFolder() const { return runtime_.path(); }
    std::string Log() const { return orrindale::test::ReadWhole(log_.filePath("weston.log").toStdString()); }

private:
    QTemporaryDir runtime_;  // made with mode 0700
    QTemporaryDir log_;      // apart from the runtime folder, which weston's clients use
    QString socket_;
    orrindale::test::BackgroundProcess process_;  // last: it goes first
};

// The window as the program shows it, on the compositor the parent names:
// its platform, its size limits, what becomes of a maximise (asked for as
// Qt's own title bar's button asks) and its end.
TEST(WaylandWindowChild, ReportsHowTheWindowBehaves)
{
    if (!InTestChild())
        GTEST_SKIP() << "runs only as the child of WaylandWindow.ComesUpNativeWithoutMaximisingAndCloses";
    std::cout << "platform " << QGuiApplication::platformName().toStdString() << std::endl;
    TForm1 form(std::make_shared<orrindale::HttpClient>(orrindale::HttpClient::Endpoint{"127.0.0.1", 9}));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QWindow* native = form.windowHandle();
    std::cout << "limits " << native->minimumWidth() << ' ' << native->minimumHeight() << ' ' << native->maximumWidth()
              << ' ' << native->maximumHeight() << " maximise-hint "
              << bool(native->flags() & Qt::WindowMaximizeButtonHint) << std::endl;

    for (int i = 0; i < 2; ++i) {
        form.windowHandle()->setWindowStates(form.windowHandle()->windowStates() ^ Qt::WindowMaximized);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return form.windowHandle()->windowStates() == Qt::WindowNoState && form.windowHandle()->isExposed();
            },
            5000));
        // Paint and commit, then wait for the compositor to have seen it: a
        // window it still holds for maximised ends the connection here.
        form.update();
        QCoreApplication::processEvents();
        QGuiApplication::sync();
        QCoreApplication::processEvents();
        QGuiApplication::sync();
    }
    std::cout << "after-maximise " << form.width() << ' ' << form.height() << ' '
              << static_cast<int>(form.windowHandle()->windowStates()) << std::endl;

    form.close();
    QCoreApplication::processEvents();
    QGuiApplication::sync();
    std::cout << "closed " << !form.isVisible() << std::endl;
    std::cout << "graphics drivers [" << GraphicsDriversLoaded().toStdString() << "]" << std::endl;
}

TEST(WaylandWindow, ComesUpNativeWithoutMaximisingAndCloses)
{
    ASSERT_TRUE(orrindale::test::ToolInstalled("weston", "weston"));
    ASSERT_TRUE(PlatformPluginInstalled("libqwayland", "qt6-wayland"));
    HeadlessWeston compositor(orrindale::test::FindTool("weston"));
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    OnRealPlatform(environment);
    environment.remove("DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("WAYLAND_DISPLAY", compositor.Socket());
    environment.insert("XDG_RUNTIME_DIR", compositor.RuntimeFolder());
    const ChildRun run = RunTestInChild("WaylandWindowChild.ReportsHowTheWindowBehaves", environment);
    const std::string output = run.output.toStdString();
    // A protocol error ends the program with 1 as soon as it arrives.
    ASSERT_EQ(run.exitCode, 0) << output << compositor.Log();

    EXPECT_TRUE(run.output.contains(QRegularExpression("^platform wayland", QRegularExpression::MultilineOption)))
        << output;
    // Fixed size: the compositor is told the least and the most are the same.
    EXPECT_TRUE(run.output.contains("limits 864 263 864 263 maximise-hint 0")) << output;
    EXPECT_TRUE(run.output.contains("after-maximise 864 263 0")) << output;
    EXPECT_TRUE(run.output.contains("closed 1")) << output;
    // Whatever graphics the machine has, the window came up without them.
    EXPECT_TRUE(run.output.contains("graphics drivers []")) << output;
}

}  // namespace
