// Whole runs of the Win32 window against the tests' own scripted host on
// 127.0.0.1: the cookies and the one kept-alive connection as the host sees
// them; Stop during a run and during a request that is never answered; Stop
// and Start at once; and the window closed during a run and during a hung
// request.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DownloadRange.h"
#include "JpegFixtures.h"
#include "LoopbackServer.h"
#include "StoreAddress.h"
#include "WaitUntil.h"
#include "Win32RunFixture.h"
#include "WorkerTracker.h"

namespace orrindale::test {
namespace {

namespace fs = std::filesystem;
using Reply = LoopbackServer::Reply;
using Clock = LoopbackServer::Clock;

const std::string& PictureBody()
{
    static const std::string body = [] {
        const Bytes jpeg = MakeJpeg(460, 215);
        return std::string(jpeg.begin(), jpeg.end());
    }();
    return body;
}

std::size_t FilesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The lines a whole run over from..to logs before its "Completed" line.
std::vector<std::string> RunLines(int from, int to, const std::function<bool(int)>& isPicture)
{
    return test::RunLines(
        from, to,
        [&](int appid) { return isPicture(appid) ? test::AppidAnswer::Picture : test::AppidAnswer::NoItem; },
        false);
}

class LoopbackEndToEndTest : public Win32RunTest {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("orrindale-win32-e2e-" + std::to_string(GetCurrentProcessId()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        MakeWindow(client_);
    }
    void TearDown() override
    {
        Win32RunTest::TearDown();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void Start(int from, int to) { Win32RunTest::Start(from, to, folder_.string()); }

    std::vector<int> RequestedAppids() const
    {
        std::vector<int> appids;
        for (const LoopbackServer::Request& request : server_.Requests())
            appids.push_back(LoopbackServer::AppidOf(request.path));
        return appids;
    }

    // What the host answers for an appid; set it before Start. Called on the
    // server's threads, one call at a time.
    std::function<Reply(int appid)> host_ = [](int) { return Reply::Http(404); };
    LoopbackServer server_{
        [this](const LoopbackServer::Request& request) { return host_(LoopbackServer::AppidOf(request.path)); }};
    std::shared_ptr<HttpClient> client_ =
        std::make_shared<HttpClient>(HttpClient::Endpoint{"127.0.0.1", server_.Port()});
    fs::path folder_;
};

// The cookie an answer sets goes back with every later request, and every
// request goes over the one connection the first opened, its bytes exactly
// the client's settings.
TEST_F(LoopbackEndToEndTest, CookiesGoBackOverTheOneKeptAliveConnection)
{
    host_ = [](int appid) {
        if (appid == 2)
            return Reply::Http(200, PictureBody(), {{"Set-Cookie", "e2e=orrindale-7; Path=/"}});
        return appid == 4 ? Reply::Http(200, PictureBody()) : Reply::Http(404);
    };
    Start(1, 6);
    ASSERT_TRUE(WaitForLastLine("Completed with 2 images downloaded")) << "last line: " << LastLine();
    std::vector<std::string> expected = RunLines(1, 6, [](int appid) { return appid == 2 || appid == 4; });
    expected.push_back("Completed with 2 images downloaded");
    ExpectLines(LogLines(), expected);

    const std::vector<LoopbackServer::Request> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 6u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const int appid = static_cast<int>(i) + 1;
        SCOPED_TRACE("appid " + std::to_string(appid));
        std::string raw = "GET " + store::HeaderPath(appid) + " HTTP/1.1\r\nHost: " + std::string(store::kHost) +
                          "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
        if (appid > 2)
            raw += "Cookie: e2e=orrindale-7\r\n";
        EXPECT_EQ(requests[i].raw, raw + "\r\n");
        EXPECT_EQ(requests[i].connection, 0);
        EXPECT_EQ(requests[i].indexOnConnection, static_cast<int>(i));
    }
    EXPECT_EQ(server_.Connections().size(), 1u);
}

// Stop in a run: during the first request, which the host never answers, and
// deep in a busy run. The log then holds an unbroken beginning of the run, the
// stop line last, whose count is the "Successful" lines shown; nothing of the
// run follows, the worker ends and Start is enabled again.
struct StopCase {
    const char* name;
    bool hung;                  // the host never answers
    std::size_t requestsFirst;  // requests the host has seen when Stop is clicked
};

class StopTest : public LoopbackEndToEndTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, StopLineIsLastAndCountsWhatTheLogShows)
{
    const auto isPicture = [](int appid) { return appid % 3 != 0; };
    if (GetParam().hung)
        host_ = [](int) { return Reply::Raw("", Reply::Then::StallForever); };
    else
        host_ = [isPicture](int appid) { return isPicture(appid) ? Reply::Http(200, PictureBody()) : Reply::Http(404); };
    DownloadedCount = 7;  // the run's set-up resets it before its first request
    Start(1, 2000);
    EXPECT_TRUE(Running());
    ASSERT_TRUE(PumpMessagesUntil([&] { return server_.Requests().size() >= GetParam().requestsFirst; }));
    if (GetParam().hung) {
        PumpMessagesFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(LogLines().empty()) << "a line before the first answer: " << LastLine();
    }

    Stop();
    EXPECT_TRUE(Idle());
    const std::string stopPrefix = "Downloading stopped with ";
    ASSERT_TRUE(PumpMessagesUntil([&] { return LastLine().rfind(stopPrefix, 0) == 0; })) << LastLine();
    ASSERT_TRUE(PumpMessagesUntil([&] { return WorkerThread->Finished(); }, std::chrono::seconds(10)))
        << "the stopped worker did not end";
    const std::size_t files = FilesIn(folder_);
    const std::size_t requests = server_.Requests().size();
    PumpMessagesFor(std::chrono::milliseconds(300));

    std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    const std::string stopLine = lines.back();
    lines.pop_back();
    for (const std::string& line : lines)
        ASSERT_NE(line.rfind(stopPrefix, 0), 0u) << "the stopped run logged after the stop line";
    const std::vector<std::string> whole = RunLines(1, 2000, isPicture);
    ASSERT_LE(lines.size(), whole.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), whole.begin())) << "the log is not the run's beginning";
    const auto successes = std::count(lines.begin(), lines.end(), "Successful");
    EXPECT_EQ(stopLine, stopPrefix + std::to_string(successes) + " images downloaded");
    EXPECT_EQ(DownloadedCount.load(), successes);
    // The folder holds the pictures the stop line counts, and at most the one
    // being written when Stop landed besides.
    EXPECT_GE(files, static_cast<std::size_t>(successes));
    EXPECT_LE(files, static_cast<std::size_t>(successes) + 1);
    // Nothing more once the worker has ended: no file, no request.
    EXPECT_EQ(FilesIn(folder_), files);
    EXPECT_EQ(server_.Requests().size(), requests);
    EXPECT_TRUE(Idle());
    if (GetParam().hung) {
        EXPECT_EQ(stopLine, stopPrefix + "0 images downloaded");
        EXPECT_EQ(RequestedAppids(), std::vector<int>{1});
        // The abandoned request's connection is closed by the client.
        ASSERT_TRUE(WaitUntil([&] { return server_.Connections().at(0).closed != Clock::time_point{}; }));
        EXPECT_TRUE(server_.Connections().at(0).closedByPeer);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, StopTest,
                         testing::Values(StopCase{"DuringAHungFirstRequest", true, 1},
                                         StopCase{"DeepInABusyRun", false, 60}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Stop and Start at once, the first run stalled in its first request: the
// second run does not touch the client until the first worker has let go of
// it, and nothing of the first run reaches the log.
TEST_F(LoopbackEndToEndTest, StopThenStartAtOnceKeepsTheRunsApart)
{
    struct Watch {
        std::mutex mutex;
        std::shared_ptr<TTimer::Ticket> first;
        int firstEndedWhenSecondAsked = -1;
    };
    const auto watch = std::make_shared<Watch>();
    host_ = [watch](int appid) {
        if (appid == 1)
            return Reply::Raw("", Reply::Then::StallForever);
        if (appid == 101) {
            std::lock_guard<std::mutex> lock(watch->mutex);
            watch->firstEndedWhenSecondAsked = watch->first->Finished() ? 1 : 0;
        }
        return appid == 102 ? Reply::Http(200, PictureBody()) : Reply::Http(404);
    };
    Start(1, 3);
    {
        std::lock_guard<std::mutex> lock(watch->mutex);
        watch->first = WorkerThread;
    }
    ASSERT_TRUE(PumpMessagesUntil([&] { return !server_.Requests().empty(); }));

    Stop();
    Start(101, 103);
    EXPECT_TRUE(Running());
    ASSERT_TRUE(WaitForLastLine("Completed with 1 images downloaded")) << "last line: " << LastLine();
    PumpMessagesFor(std::chrono::milliseconds(200));

    ExpectLines(LogLines(), {
                                "Downloading stopped with 0 images downloaded",
                                "No item with appid 101",
                                "Trying to download app 102 ...",
                                "Successful",
                                "No item with appid 103",
                                "Completed with 1 images downloaded",
                            });
    EXPECT_EQ(RequestedAppids(), (std::vector<int>{1, 101, 102, 103}));
    {
        std::lock_guard<std::mutex> lock(watch->mutex);
        EXPECT_EQ(watch->firstEndedWhenSecondAsked, 1) << "the second run asked while the first worker still ran";
    }
    const std::vector<LoopbackServer::Connection> connections = server_.Connections();
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_TRUE(connections[0].closedByPeer);
    ASSERT_NE(connections[0].closed, Clock::time_point{}) << "the abandoned connection is still open";
    EXPECT_LE(connections[0].closed, connections[1].accepted);
}

// The window closed as a user closes it (WM_CLOSE), during a long run and
// during a request the host never answers: the message loop ends, the worker
// ends within the tracker's limit, and nothing of the run follows.
class CloseTest : public LoopbackEndToEndTest, public testing::WithParamInterface<StopCase> {};

TEST_P(CloseTest, ClosingTheWindowEndsTheLoopAndTheRun)
{
    if (GetParam().hung)
        host_ = [](int) { return Reply::Raw("", Reply::Then::StallForever); };
    else
        host_ = [](int appid) { return appid % 2 == 0 ? Reply::Http(200, PictureBody()) : Reply::Http(404); };
    Start(1, 100000);
    ASSERT_TRUE(PumpMessagesUntil([&] { return server_.Requests().size() >= GetParam().requestsFirst; }));
    const std::shared_ptr<TTimer::Ticket> worker = WorkerThread;

    PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
    // The program's message loop: it ends with WM_QUIT.
    bool quit = false;
    EXPECT_TRUE(PumpMessagesUntil(
        [&] {
            MSG message;
            quit = quit || PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
            return quit;
        },
        std::chrono::seconds(10)))
        << "the message loop did not end";
    EXPECT_FALSE(IsWindow(form->Handle()));
    EXPECT_TRUE(worker->WaitFinished(WorkerTracker::kEndLimit)) << "the worker outlived the window";

    const std::size_t files = FilesIn(folder_);
    const std::size_t requests = server_.Requests().size();
    PumpMessagesFor(std::chrono::milliseconds(300));
    EXPECT_EQ(FilesIn(folder_), files);
    EXPECT_EQ(server_.Requests().size(), requests);
    if (GetParam().hung) {
        // The abandoned request's connection is closed by the client.
        ASSERT_TRUE(WaitUntil([&] { return server_.Connections().back().closed != Clock::time_point{}; }));
        EXPECT_TRUE(server_.Connections().back().closedByPeer);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, CloseTest,
                         testing::Values(StopCase{"DuringAHungRequest", true, 1},
                                         StopCase{"DuringALongRun", false, 200}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orrindale::test
