#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPushButton>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTest>

#include "Button.h"
#include "DirectoryEdit.h"
#include "HttpClient.h"
#include "JpegFixtures.h"
#include "LogBox.h"
#include "LoopbackServer.h"
#include "Main.h"
#include "SpinEdit.h"
#include "TextLines.h"

namespace orrindale::test {

// A real header picture's body, made once.
inline const std::string& PictureBody()
{
    static const std::string body = [] {
        const Bytes jpeg = MakeJpeg(460, 215);
        return std::string(jpeg.begin(), jpeg.end());
    }();
    return body;
}

// A 200 whose body comes in pieces, pause apart: a slow host.
inline LoopbackServer::Reply Trickled(const std::string& body, int pieces, std::chrono::milliseconds pause)
{
    LoopbackServer::Reply reply;
    reply.steps.push_back({{}, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"});
    const std::size_t piece = (body.size() + static_cast<std::size_t>(pieces) - 1) / static_cast<std::size_t>(pieces);
    for (std::size_t at = 0; at < body.size(); at += piece)
        reply.steps.push_back({pause, body.substr(at, piece)});
    return reply;
}

// The program's real window, shown on the offscreen platform, its HTTP client
// aimed at a scripted image host on 127.0.0.1, and a folder of its own for the
// pictures. Runs go through the buttons, as a user's would.
class WindowRunTest : public ::testing::Test {
protected:
    using Reply = LoopbackServer::Reply;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        form = MakeForm();
        Form1 = form.get();
        form->JvDirectoryEdit1->setText(folder.path());
        form->show();
    }

    void TearDown() override
    {
        Form1 = nullptr;
        form.reset();
        WorkerThread.reset();
    }

    // The log as the user sees it: lines reach the box one turn of the event
    // loop after the run hands them over, so wait for a line before asking.
    std::vector<std::string> LogLines() const { return TextLines(form->JvMemo1->toPlainText()); }

    // Cheap enough to ask on every turn of the event loop, however long the log.
    std::string LastLine() const { return form->JvMemo1->lastLine().toStdString(); }

    // Runs the event loop until the log's last line is line.
    bool WaitForLastLine(const std::string& line, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return LastLine() == line; }, timeoutMs);
    }

    // Runs the event loop until done, without blocking it for long.
    static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return QTest::qWaitFor(done, timeoutMs);
    }

    // The window under test; a test may put a window of its own in its place.
    virtual std::unique_ptr<TForm1> MakeForm() { return std::make_unique<TForm1>(client); }

    bool Running() const { return !form->btn1->isEnabled() && form->btn2->isEnabled(); }
    bool Idle() const { return form->btn1->isEnabled() && !form->btn2->isEnabled(); }

    // Clicks Start over from..to. A click on a disabled button does nothing,
    // which the tests would see as a missing run.
    void Start(std::int32_t from, std::int32_t to)
    {
        form->se1->setValue(from);
        form->se2->setValue(to);
        form->btn1->click();
    }

    void Stop() { form->btn2->click(); }

    // The appids of the requests the host has seen, in order.
    std::vector<int> RequestedAppids() const
    {
        std::vector<int> appids;
        for (const LoopbackServer::Request& request : server.Requests())
            appids.push_back(LoopbackServer::AppidOf(request.path));
        return appids;
    }

    // What the host answers for an appid; set it before Start. Called on the
    // server's threads, one call at a time.
    std::function<Reply(int appid)> host = [](int) { return Reply::Http(404); };

    LoopbackServer server{
        [this](const LoopbackServer::Request& request) { return host(LoopbackServer::AppidOf(request.path)); }};
    std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>(HttpClient::Endpoint{"127.0.0.1", server.Port()});
    QTemporaryDir folder;
    std::unique_ptr<TForm1> form;
};

}  // namespace orrindale::test
