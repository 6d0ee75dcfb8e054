// The program as its own main() starts it, but with the window's HTTP client
// aimed at a slow image host inside this process, so that a run lasts. It
// presses Start, closes the window once the run is well under way, and says
// on stdout what the host had seen by then and by the program's end, and how
// long the window took to go after it was closed.
//
// With the argument "hung-lookup" the host is a name that the program's own
// name server never answers, and the window closes as soon as the run waits
// for it. With "hung-connect" the name's addresses all drop every SYN, and
// the window closes once the run has an attempt in flight to each of them.
//
// The window's close is what the user's close does; main() then returns as
// the program's does. The test that starts this judges the exit.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "Button.h"
#include "DirectoryEdit.h"
#include "HttpClient.h"
#include "JpegFixtures.h"
#include "Loopback.h"
#include "LoopbackServer.h"
#include "Main.h"
#include "SpinEdit.h"
#include "TestNameServer.h"

using orrindale::test::LoopbackServer;
using Reply = LoopbackServer::Reply;

namespace {

// How many requests make the run "well under way".
constexpr std::size_t kRequestsBeforeClose = 40;

// Every 4th appid a picture sent in two halves 5 ms apart, the rest 404s after
// 2 ms: a run of the whole range would take hours.
Reply SlowHost(const LoopbackServer::Request& request)
{
    static const std::string picture = [] {
        const orrindale::Bytes jpeg = orrindale::test::MakeJpeg(460, 215);
        return std::string(jpeg.begin(), jpeg.end());
    }();
    if (LoopbackServer::AppidOf(request.path) % 4 == 0) {
        Reply reply;
        reply.steps.push_back({{},
                               "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(picture.size()) + "\r\n\r\n" +
                                   picture.substr(0, picture.size() / 2)});
        reply.steps.push_back({std::chrono::milliseconds(5), picture.substr(picture.size() / 2)});
        return reply;
    }
    Reply reply = Reply::Http(404, "<html>not here</html>");
    reply.steps.front().pauseBefore = std::chrono::milliseconds(2);
    return reply;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool hungLookup = mode == "hung-lookup";
    const bool hungConnect = mode == "hung-connect";
    // Addresses that never answer a SYN, at one port.
    std::optional<orrindale::test::DeadAddress> dead;
    std::optional<orrindale::test::DeadAddress> alsoDead;
    if (hungConnect) {
        dead.emplace("127.0.0.2", 0);
        alsoDead.emplace("127.0.0.3", dead->Port());
    }
    // Never answers while the window lives: it goes last.
    orrindale::test::TestNameServer names(hungLookup ? 1000 : 0, {{"127.0.0.2", "127.0.0.3"}});
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ORRINDALE_NAME));

    // Outlive the window, as a remote host and the user's folder would.
    QTemporaryDir folder;
    LoopbackServer server(SlowHost);
    QElapsedTimer sinceClose;
    std::size_t requestsAtClose = 0;
    {
        const orrindale::HttpClient::Endpoint host =
            hungLookup    ? orrindale::HttpClient::Endpoint{"image-host.test", server.Port(), names.Resolver()}
            : hungConnect ? orrindale::HttpClient::Endpoint{"image-host.test", dead->Port(), names.Resolver()}
                          : orrindale::HttpClient::Endpoint{"127.0.0.1", server.Port()};
        TForm1 form(std::make_shared<orrindale::HttpClient>(host));
        Form1 = &form;
        form.JvDirectoryEdit1->setText(folder.path());
        form.se1->setValue(1);
        form.se2->setValue(999999);
        form.show();
        form.btn1->click();

        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const bool underWay = hungLookup    ? names.Started() > 0
                                  : hungConnect ? orrindale::test::ConnectsInFlightTo(dead->Port()) == 2
                                                : server.Requests().size() >= kRequestsBeforeClose;
            if (!underWay)
                return;
            watch.stop();
            std::cout << "closing" << std::endl;
            sinceClose.start();
            form.close();
            // The run was stopped by the close: what the host sees from here
            // on is at most the request that was already on its way.
            requestsAtClose = server.Requests().size();
        });
        watch.start(5);

        const int result = QApplication::exec();
        Form1 = nullptr;
        if (result != 0)
            return result;
    }
    std::cout << "window gone after " << sinceClose.elapsed() << " ms" << std::endl;
    std::cout << "requests at close " << requestsAtClose << ", at end " << server.Requests().size() << std::endl;
    return 0;
}
