// Start and Stop through the real window: the worker, the hand-over of its
// window operations, the buttons' states and the stop line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>
#include <QTest>

#include "DownloadRange.h"
#include "PreviewImage.h"
#include "WindowRunFixture.h"

namespace orrindale::test {
namespace {

using Clock = LoopbackServer::Clock;

class RunControlTest : public WindowRunTest {
protected:
    // Pictures at some appids, 404 elsewhere.
    void ServePicturesAt(std::vector<int> pictures)
    {
        host = [pictures](int appid) {
            for (int picture : pictures)
                if (picture == appid)
                    return Reply::Http(200, PictureBody());
            return Reply::Http(404);
        };
    }

    // The lines a whole run over from..to logs before its "Completed" line,
    // pictures being where isPicture says.
    static std::vector<std::string> RunLines(int from, int to, bool (*isPicture)(int))
    {
        std::vector<std::string> lines;
        for (int appid = from; appid <= to; ++appid) {
            if (isPicture(appid)) {
                lines.push_back("Trying to download app " + std::to_string(appid) + " ...");
                lines.push_back("Successful");
            } else {
                lines.push_back("No item with appid " + std::to_string(appid));
            }
        }
        return lines;
    }

    // The preview's corners differ when it shows the pattern picture and
    // match when it shows nothing but the window's colour.
    bool PreviewShowsAPicture() const
    {
        const QImage shot = form->Image1->grab().toImage();
        return shot.pixel(0, 0) != shot.pixel(shot.width() - 1, shot.height() - 1);
    }

    // Starts from..to and waits for its "Completed" line; count is what it must report.
    void RunToCompletion(std::int32_t from, std::int32_t to, int count)
    {
        Start(from, to);
        ASSERT_TRUE(WaitForLastLine("Completed with " + std::to_string(count) + " images downloaded"))
            << "last line: " << LastLine();
    }
};

TEST_F(RunControlTest, StopDuringTheFirstRequestReportsZeroAndNothingOfTheRunFollows)
{
    host = [](int) { return Reply::Raw("", Reply::Then::StallForever); };
    DownloadedCount = 7;  // the run's set-up resets it before its first request
    Start(1, 5);
    EXPECT_TRUE(Running());
    ASSERT_TRUE(WaitFor([&] { return !server.Requests().empty(); }));
    QTest::qWait(50);
    EXPECT_TRUE(LogLines().empty()) << "a line before the first answer: " << LastLine();

    Stop();
    EXPECT_TRUE(Idle());
    ASSERT_TRUE(WaitForLastLine("Downloading stopped with 0 images downloaded")) << "last line: " << LastLine();

    // The abandoned request's connection is closed by the client, the worker
    // ends, and nothing it still had under way reaches the log.
    ASSERT_TRUE(WaitFor([&] { return WorkerThread->Finished(); }, 10000)) << "the stopped worker did not end";
    ASSERT_TRUE(WaitFor([&] { return server.Connections().at(0).closed != Clock::time_point{}; }, 10000));
    EXPECT_TRUE(server.Connections().at(0).closedByPeer);
    QTest::qWait(300);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Downloading stopped with 0 images downloaded"});
    EXPECT_EQ(RequestedAppids(), std::vector<int>{1});
    EXPECT_EQ(DownloadedCount.load(), 0);
    EXPECT_TRUE(Idle());
}

TEST_F(RunControlTest, CompletedRunStaysRunningUntilStopWhichReportsTheSameCount)
{
    ServePicturesAt({11, 12, 15});
    RunToCompletion(10, 16, 3);
    // The run has ended; the window has not left its running state.
    ASSERT_TRUE(WaitFor([&] { return WorkerThread->Finished(); }));
    QTest::qWait(100);
    EXPECT_TRUE(Running());

    Stop();
    EXPECT_TRUE(Idle());
    ASSERT_TRUE(WaitForLastLine("Downloading stopped with 3 images downloaded")) << "last line: " << LastLine();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "No item with appid 10",
                              "Trying to download app 11 ...",
                              "Successful",
                              "Trying to download app 12 ...",
                              "Successful",
                              "No item with appid 13",
                              "No item with appid 14",
                              "Trying to download app 15 ...",
                              "Successful",
                              "No item with appid 16",
                              "Completed with 3 images downloaded",
                              "Downloading stopped with 3 images downloaded",
                          }));
    EXPECT_EQ(DownloadedCount.load(), 3);
}

TEST_F(RunControlTest, FromAboveToLogsNothingAndStopReportsThePreviousRunsCount)
{
    ServePicturesAt({2, 3});
    RunToCompletion(1, 4, 2);
    Stop();
    ASSERT_TRUE(WaitForLastLine("Downloading stopped with 2 images downloaded"));
    const std::vector<std::string> before = LogLines();
    EXPECT_TRUE(PreviewShowsAPicture());

    Start(9, 5);
    EXPECT_TRUE(Running());
    EXPECT_FALSE(PreviewShowsAPicture()) << "Start did not clear the preview";
    ASSERT_TRUE(WaitFor([&] { return WorkerThread->Finished(); })) << "the refused run did not end";
    QTest::qWait(200);
    EXPECT_EQ(LogLines(), before);
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(DownloadedCount.load(), 2);
    EXPECT_TRUE(Running()) << "the run's early end left the running state";

    Stop();
    EXPECT_TRUE(Idle());
    ASSERT_TRUE(WaitFor([&] { return LogLines().size() == before.size() + 1; }));
    EXPECT_EQ(LastLine(), "Downloading stopped with 2 images downloaded");
}

// Stops that fall anywhere in a busy run: in a request, while the run waits
// for the window, with lines handed over and not yet carried out. The log
// then holds an unbroken beginning of the run, the stop line last, and the
// stop line's count is the number of "Successful" lines shown.
TEST_F(RunControlTest, StopMidRunFreezesTheCountAtTheSuccessesShown)
{
    const auto isPicture = [](int appid) { return appid % 3 != 0; };
    host = [isPicture](int appid) { return isPicture(appid) ? Reply::Http(200, PictureBody()) : Reply::Http(404); };
    const std::string stopPrefix = "Downloading stopped with ";
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int from = 1 + round * 1000;
        const int to = from + 999;
        const std::size_t logBefore = LogLines().size();
        const std::size_t requestsBefore = server.Requests().size();
        Start(from, to);
        ASSERT_TRUE(WaitFor([&] { return server.Requests().size() >= requestsBefore + 2 + 5 * round; }));
        Stop();
        ASSERT_TRUE(WaitFor([&] { return LogLines().size() > logBefore && LastLine().rfind(stopPrefix, 0) == 0; }));
        ASSERT_TRUE(WaitFor([&] { return WorkerThread->Finished(); }, 10000)) << "the stopped worker did not end";
        QTest::qWait(50);

        std::vector<std::string> lines = LogLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logBefore));
        const auto stop = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& line) { return line.rfind(stopPrefix, 0) == 0; });
        ASSERT_NE(stop, lines.end());
        EXPECT_EQ(std::distance(stop, lines.end()), 1)
            << "the stopped run logged after the stop line: " << (stop + 1 == lines.end() ? "" : *(stop + 1));
        const std::string stopLine = *stop;
        lines.erase(stop, lines.end());
        const std::vector<std::string> whole = RunLines(from, to, isPicture);
        ASSERT_LE(lines.size(), whole.size());
        EXPECT_TRUE(std::equal(lines.begin(), lines.end(), whole.begin())) << "the log is not the run's beginning";
        const auto successes = std::count(lines.begin(), lines.end(), "Successful");
        EXPECT_EQ(stopLine, stopPrefix + std::to_string(successes) + " images downloaded");
        EXPECT_EQ(DownloadedCount.load(), successes);
        EXPECT_TRUE(Idle());
    }
}

// Stop and Start in one turn of the event loop, the first run stalled in its
// first request: the second run must not touch the client until the first
// worker has let go of it, nor may anything of the first run reach the log.
TEST_F(RunControlTest, StopThenStartAtOnceKeepsTheRunsApart)
{
    // Shared with the host's threads, which may outlive a failed test's body.
    struct Watch {
        std::mutex mutex;
        std::shared_ptr<TTimer::Ticket> first;
        int firstEndedWhenSecondAsked = -1;
    };
    const auto watch = std::make_shared<Watch>();
    host = [watch](int appid) {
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
    ASSERT_TRUE(WaitFor([&] { return !server.Requests().empty(); }));

    Stop();
    Start(101, 103);
    EXPECT_TRUE(Running());
    ASSERT_TRUE(WaitForLastLine("Completed with 1 images downloaded")) << "last line: " << LastLine();
    QTest::qWait(200);

    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Downloading stopped with 0 images downloaded",
                              "No item with appid 101",
                              "Trying to download app 102 ...",
                              "Successful",
                              "No item with appid 103",
                              "Completed with 1 images downloaded",
                          }));
    EXPECT_EQ(RequestedAppids(), (std::vector<int>{1, 101, 102, 103}));
    {
        std::lock_guard<std::mutex> lock(watch->mutex);
        EXPECT_EQ(watch->firstEndedWhenSecondAsked, 1) << "the second run asked while the first worker still ran";
    }

    // The host's view: the stalled connection was closed by the client before
    // the second run connected, and the two were never open together.
    const std::vector<LoopbackServer::Request> requests = server.Requests();
    const std::vector<LoopbackServer::Connection> connections = server.Connections();
    ASSERT_EQ(requests.size(), 4u);
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_TRUE(connections[0].closedByPeer);
    ASSERT_NE(connections[0].closed, Clock::time_point{}) << "the abandoned connection is still open";
    EXPECT_LE(connections[0].closed, connections[1].accepted);
    EXPECT_LE(connections[0].closed, requests[1].arrived);
    EXPECT_EQ(requests[1].connection, 1);
}

}  // namespace
}  // namespace orrindale::test
