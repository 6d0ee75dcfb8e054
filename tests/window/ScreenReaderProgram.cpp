// The program as its own main() starts it, but with the window's HTTP client
// aimed at an image host inside this process and the folder a temporary one:
// the window that the screen reader's walk (screen_reader_walk.py) reads and
// drives over the accessibility bus from a process of its own.
//
// The host answers appids 10, 12 and 13 with pictures of three sizes and every
// other appid with 404. The program prints "ready" once the window is shown,
// and closes the window when its standard input ends, as the user's close
// would; main() then returns as the program's does, so the sanitizers see
// the whole program's end.
#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <QApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include "DirectoryEdit.h"
#include "HttpClient.h"
#include "JpegFixtures.h"
#include "LoopbackServer.h"
#include "Main.h"

using orrindale::test::LoopbackServer;

namespace {

LoopbackServer::Reply PictureHost(const LoopbackServer::Request& request)
{
    static const std::map<int, std::string> pictures = [] {
        std::map<int, std::string> made;
        const auto add = [&](int appid, int width, int height) {
            const orrindale::Bytes jpeg = orrindale::test::MakeJpeg(width, height);
            made[appid] = std::string(jpeg.begin(), jpeg.end());
        };
        add(10, 460, 215);
        add(12, 300, 140);
        add(13, 200, 90);
        return made;
    }();
    const auto found = pictures.find(LoopbackServer::AppidOf(request.path));
    if (found == pictures.end())
        return LoopbackServer::Reply::Http(404, "<html>not here</html>");
    return LoopbackServer::Reply::Http(200, found->second, {{"Content-Type", "image/jpeg"}});
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ORRINDALE_NAME));

    QTemporaryDir folder;
    LoopbackServer server(PictureHost);
    {
        TForm1 form(
            std::make_shared<orrindale::HttpClient>(orrindale::HttpClient::Endpoint{"127.0.0.1", server.Port()}));
        Form1 = &form;
        form.JvDirectoryEdit1->setText(folder.path());
        form.show();
        // What a window manager does for a new window; the test's X server has none.
        form.activateWindow();

        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                input.setEnabled(false);
                form.close();
            }
        });
        std::cout << "ready" << std::endl;

        const int result = QApplication::exec();
        Form1 = nullptr;
        if (result != 0)
            return result;
    }
    std::cout << "requests " << server.Requests().size() << std::endl;
    return 0;
}
