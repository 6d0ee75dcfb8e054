#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DownloadRange.h"
#include "LoopbackServer.h"
#include "RecordingWindow.h"
#include "TTimer.h"
#include "TestHandOverReceiver.h"
#include "WaitUntil.h"
#include "WorkerTracker.h"

using orrindale::HttpClient;
using orrindale::test::LoopbackServer;
using orrindale::test::RecordingWindow;
using orrindale::test::TestHandOverReceiver;
using Reply = LoopbackServer::Reply;
using Clock = std::chrono::steady_clock;

namespace {

// Answers 404 to every request, except that the requests named by stallOn
// (counted from 0) get no answer at all.
class WorkerThreadTest : public testing::Test {
protected:
    std::shared_ptr<TTimer::Ticket> Start() { return TTimer::Start(receiver->Receiver(), client, workers); }

    bool HasLine(const std::string& line) const
    {
        const std::vector<std::string> lines = window.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Carries out the window's events until done() holds, at most limit.
    bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return orrindale::test::SpinUntil(receiver.get(), done, limit);
    }

    std::atomic<int> requestsSeen{0};
    std::vector<int> stallOn;
    LoopbackServer server{[this](const LoopbackServer::Request&) {
        const int index = requestsSeen++;
        if (std::find(stallOn.begin(), stallOn.end(), index) != stallOn.end())
            return Reply::Raw("", Reply::Then::StallForever);
        return Reply::Http(404);
    }};
    std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>(HttpClient::Endpoint{"127.0.0.1", server.Port()});
    RecordingWindow window;
    std::unique_ptr<TestHandOverReceiver> receiver = std::make_unique<TestHandOverReceiver>(window);
    WorkerTracker workers;
};

TEST_F(WorkerThreadTest, RunsTheDownloadOnceFreesItselfAndALateStopTouchesNothing)
{
    window.from = 1;
    window.to = 3;
    std::shared_ptr<TTimer::Ticket> worker = Start();
    ASSERT_TRUE(SpinUntil([&] { return worker->Finished() && HasLine("Completed with 0 images downloaded"); }));

    EXPECT_EQ(window.Lines(), (std::vector<std::string>{"No item with appid 1", "No item with appid 2",
                                                        "No item with appid 3", "Completed with 0 images downloaded"}));
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(client.use_count(), 1) << "the worker still holds the client";
    EXPECT_EQ(workers.Running(), 0u);

    // Stop of a worker that has ended: no stop, no abort of what comes next.
    worker->RequestStop();
    EXPECT_FALSE(worker->StopRequested());
    window.calls.clear();
    window.from = 4;
    window.to = 5;
    std::shared_ptr<TTimer::Ticket> next = Start();
    ASSERT_TRUE(SpinUntil([&] { return next->Finished() && HasLine("Completed with 0 images downloaded"); }));
    EXPECT_EQ(window.Lines(), (std::vector<std::string>{"No item with appid 4", "No item with appid 5",
                                                        "Completed with 0 images downloaded"}));
    const std::vector<LoopbackServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[4].connection, requests[0].connection) << "the connection was not kept";
}

TEST_F(WorkerThreadTest, StopAbandonsTheRequestInFlightAndTheWorkerEndsPromptly)
{
    stallOn = {0};
    orrindale::DownloadedCount = 7;
    window.from = 1;
    window.to = 100;
    std::shared_ptr<TTimer::Ticket> worker = Start();
    // The request is in flight and the run's set-up carried out: the reset
    // of the count is handed over without waiting, and a stop made here,
    // without the window's Stop to carry out what was handed over, would
    // otherwise drop it whenever it lands first.
    ASSERT_TRUE(SpinUntil([&] { return server.Requests().size() >= 1 && orrindale::DownloadedCount.load() == 0; }));

    // The host never answers and the client sets no time limit on an answer:
    // only the stop ends the worker, and a margin of seconds tells it from a hang.
    worker->RequestStop();
    ASSERT_TRUE(SpinUntil([&] { return worker->Finished(); }, std::chrono::seconds(20)));
    SpinUntil([] { return false; }, std::chrono::milliseconds(50));

    EXPECT_TRUE(window.Lines().empty());
    EXPECT_EQ(orrindale::DownloadedCount.load(), 0);  // the stop leaves the run's count as it was
    EXPECT_EQ(server.Requests().size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return server.Connections().at(0).closed != Clock::time_point{}; }));
    EXPECT_TRUE(server.Connections().at(0).closedByPeer) << "the stalled connection was not closed by the client";
}

TEST_F(WorkerThreadTest, NextRunBeginsOnlyOnceTheStoppedOneHasEnded)
{
    stallOn = {0};
    window.from = 1;
    window.to = 2;
    std::shared_ptr<TTimer::Ticket> first = Start();
    ASSERT_TRUE(SpinUntil([&] { return server.Requests().size() >= 1; }));

    bool secondBegan = false;
    bool firstEndedBeforeSecondBegan = false;
    window.before = [&](const std::string& what) {
        if (what == "readTo") {
            secondBegan = true;
            firstEndedBeforeSecondBegan = first->Finished();
        }
    };
    first->RequestStop();
    std::shared_ptr<TTimer::Ticket> second = Start();
    ASSERT_TRUE(SpinUntil([&] { return second->Finished() && HasLine("Completed with 0 images downloaded"); }));

    EXPECT_TRUE(secondBegan);
    EXPECT_TRUE(firstEndedBeforeSecondBegan);
    EXPECT_EQ(window.Lines(), (std::vector<std::string>{"No item with appid 1", "No item with appid 2",
                                                        "Completed with 0 images downloaded"}));
    const std::vector<LoopbackServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[1].connection, requests[0].connection);
}

// A stop that comes while the run is returning, maybe after it let go of the
// client, must never reach the next run's first request.
TEST_F(WorkerThreadTest, StopAsTheRunEndsNeverAbortsTheNextRun)
{
    window.from = 1;
    window.to = 1;
    for (int round = 0; round < 40; ++round) {
        std::shared_ptr<TTimer::Ticket> worker;
        std::thread stopper;
        window.calls.clear();
        window.before = [&](const std::string& what) {
            if (what != "line Completed with 0 images downloaded")
                return;
            // Stop pressed again and again while the run returns, from a little
            // after its last line on, until it has ended.
            stopper = std::thread([worker, delay = std::chrono::microseconds(round * 10)] {
                std::this_thread::sleep_for(delay);
                while (!worker->Finished())
                    worker->RequestStop();
            });
        };
        worker = Start();
        ASSERT_TRUE(SpinUntil([&] { return worker->Finished(); }));
        if (stopper.joinable())
            stopper.join();

        window.before = nullptr;
        window.calls.clear();
        std::shared_ptr<TTimer::Ticket> next = Start();
        ASSERT_TRUE(SpinUntil([&] { return next->Finished() && HasLine("Completed with 0 images downloaded"); },
                              std::chrono::seconds(5)))
            << "round " << round << ": the next run ended early";
    }
}

TEST_F(WorkerThreadTest, WindowGoneEndsTheRunAndNothingMoreReachesIt)
{
    window.from = 1;
    window.to = 999999;
    std::shared_ptr<TTimer::Ticket> worker = Start();
    ASSERT_TRUE(SpinUntil([&] { return window.Lines().size() >= 20; }));

    receiver.reset();
    const std::size_t calls = window.calls.size();
    ASSERT_TRUE(SpinUntil([&] { return worker->Finished(); }, std::chrono::seconds(5)));
    EXPECT_EQ(window.calls.size(), calls);
    EXPECT_LT(server.Requests().size(), 999999u);
}

TEST_F(WorkerThreadTest, ProgramEndStopsEveryWorkerAndWaitsBriefly)
{
    stallOn = {0, 1};
    window.from = 1;
    window.to = 5;
    std::shared_ptr<TTimer::Ticket> first = Start();
    ASSERT_TRUE(SpinUntil([&] { return server.Requests().size() >= 1; }));
    // Not stopped: the second one waits for the first. Nobody carries out
    // the window's events any more, as after the window's loop has ended.
    std::shared_ptr<TTimer::Ticket> second = Start();
    EXPECT_EQ(workers.Running(), 2u);

    // The host never answers: the workers ended, within the wait EndAll
    // allows, by the stop alone.
    EXPECT_TRUE(workers.EndAll());
    EXPECT_TRUE(first->Finished());
    EXPECT_TRUE(second->Finished());
    EXPECT_EQ(workers.Running(), 0u);
    EXPECT_EQ(client.use_count(), 1);
    EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
