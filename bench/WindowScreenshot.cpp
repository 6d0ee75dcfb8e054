// Makes the README's picture of the window, so that it shows the program as
// it is: the real window under a real X server with a window manager that
// frames it (FramedDisplay), after a short run against a local nginx (the
// benchmark's Site), grabbed from the screen with its frame into a PNG.
// tools/screenshot.sh builds and starts it.
//
//   window_screenshot OUTPUT.png [LAST_APPID (40)]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include "Button.h"
#include "DirectoryEdit.h"
#include "Files.h"
#include "FramedDisplay.h"
#include "HttpClient.h"
#include "LogBox.h"
#include "Main.h"
#include "Site.h"
#include "SpinEdit.h"

namespace {

// Gives this process the display's variables, for Qt's xcb platform.
void UseDisplay(const orrindale::test::FramedDisplay& display)
{
    for (const std::string& name : orrindale::test::FramedDisplay::UnsetVariables())
        ::unsetenv(name.c_str());
    for (const auto& [name, value] : display.Environment())
        ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Plain X windows that take images: no GLX or EGL, whatever the machine has.
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
}

// Runs the event loop until done() holds or limitMs have passed; whether it held.
template <class Done> bool WaitFor(Done done, qint64 limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

int Shoot(int argc, char** argv, const std::string& output, int last)
{
    orrindale::bench::Site site(last);
    orrindale::test::FramedDisplay display(1280, 800);
    UseDisplay(display);
    orrindale::test::TempFolder folder("orrindale-screenshot");  // private, as a runtime folder must be
    ::setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    QApplication application(argc, argv);

    TForm1 form(std::make_shared<orrindale::HttpClient>(orrindale::HttpClient::Endpoint{"127.0.0.1", site.Port()}));
    Form1 = &form;
    form.show();
    if (!WaitFor([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, 10'000)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    form.se1->setValue(1);
    form.se2->setValue(last);
    // The pictures go to "Images" in a folder of its own, named so in the
    // field: a temporary folder's random name says nothing in a picture.
    std::filesystem::create_directory(folder.Path() / "Images");
    QDir::setCurrent(QString::fromStdString(folder.Path().string()));
    form.JvDirectoryEdit1->setText("Images");
    form.btn1Click();
    const bool completed = WaitFor([&] { return form.JvMemo1->lastLine().startsWith("Completed with "); }, 60'000);
    // Settled: the frame in place and the last paint done.
    WaitFor([&] { return form.windowHandle()->frameGeometry() != form.windowHandle()->geometry(); }, 5'000);
    WaitFor([] { return false; }, 500);
    if (!completed) {
        std::fprintf(stderr, "the run did not complete: %s\n", form.JvMemo1->lastLine().toLocal8Bit().constData());
        return 1;
    }
    const QRect frame = form.windowHandle()->frameGeometry();
    const QPixmap shot = form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    Form1 = nullptr;
    if (shot.isNull() || !shot.toImage().save(QString::fromStdString(output), "PNG")) {
        std::fprintf(stderr, "cannot save %s\n", output.c_str());
        return 1;
    }
    std::printf("%s: %dx%d, after \"%s\"\n", output.c_str(), shot.width(), shot.height(),
                form.JvMemo1->lastLine().toLocal8Bit().constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [LAST_APPID]\n", argv[0]);
        return 2;
    }
    const int last = argc > 2 ? std::atoi(argv[2]) : 40;
    if (last < 1 || last > 999999) {
        std::fprintf(stderr, "LAST_APPID lies in 1..999999\n");
        return 2;
    }
    try {
        return Shoot(argc, argv, std::filesystem::absolute(argv[1]).string(), last);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window_screenshot failed: %s\n", error.what());
        return 1;
    }
}
