#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "HandOverRun.h"
#include "JpegFixtures.h"
#include "RecordingWindow.h"
#include "TestHandOverReceiver.h"
#include "WaitUntil.h"

using orrindale::EInvalidOperation;
using orrindale::RunStopped;
using orrindale::WindowOperations;
using orrindale::test::HandOverRun;
using orrindale::test::RecordingWindow;
using orrindale::test::TestHandOverReceiver;

namespace {

// A header picture of the given size.
orrindale::HeaderPicture Picture(int width, int height)
{
    orrindale::HeaderPicture picture;
    picture.Load(orrindale::test::MakeJpeg(width, height));
    return picture;
}

template <class E> bool Throws(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const E&) {
        return true;
    } catch (...) {}
    return false;
}

class HandOverTest : public testing::Test {
protected:
    std::unique_ptr<HandOverRun> StartRun(std::function<void(HandOver&)> body)
    {
        return std::make_unique<HandOverRun>(receiver->Channel(), ticket, std::move(body));
    }

    // Carries out the window's events until done() holds, at most limit.
    bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return orrindale::test::SpinUntil(receiver.get(), done, limit);
    }

    RecordingWindow window;
    std::unique_ptr<TestHandOverReceiver> receiver = std::make_unique<TestHandOverReceiver>(window);
    std::shared_ptr<RunMailbox> ticket = std::make_shared<RunMailbox>();
    std::atomic<std::int32_t> count{0};
};

// A run's window operations in the pattern of a download run: mostly appids
// without a picture, each fifth one with a picture. count is raised by the
// window, maybe later, so the run keeps its own tally.
void DownloadLike(WindowOperations& window, std::atomic<std::int32_t>& count)
{
    int saved = 0;
    const std::int32_t to = window.ReadTo();
    const std::int32_t from = window.ReadFrom();
    window.SetProgressRange(from, to);
    window.SetProgressPosition(from);
    window.SetProgressStep(1);
    const orrindale::HeaderPicture picture;
    for (std::int32_t appid = from; appid <= to; ++appid) {
        if (window.StopRequested())
            return;
        if (appid % 5 != 0) {
            window.AppendLine("No item with appid " + std::to_string(appid));
        } else {
            window.ShowPicture(picture);
            const std::string folder = window.ReadFolder();
            window.AppendLine("Trying to download app " + std::to_string(appid) + " ... into " + folder);
            window.ReadFolder();
            window.AppendLineAndCount("Successful", count);
            ++saved;
        }
        window.StepProgress();
    }
    window.AppendLine("Completed with " + std::to_string(saved) + " images downloaded");
    window.SetProgressPosition(window.ReadFrom());
    window.AppendLine("handed over as the hand-over ends");
}

TEST_F(HandOverTest, CarriesOutEveryOperationOnTheWindowThreadInTheRunsOrder)
{
    window.from = 7;
    window.to = 1200;
    window.folder = "/tmp/pictures";
    const auto run = StartRun([&](HandOver& handOver) { DownloadLike(handOver, count); });
    ASSERT_TRUE(SpinUntil([&] { return run->Done() && ticket->OperationsWaiting() == 0; }));
    EXPECT_FALSE(run->Failure());

    RecordingWindow direct;
    direct.from = window.from;
    direct.to = window.to;
    direct.folder = window.folder;
    std::atomic<std::int32_t> directCount{0};
    DownloadLike(direct, directCount);

    EXPECT_EQ(window.Whats(), direct.Whats());
    EXPECT_EQ(count.load(), 239);
    EXPECT_EQ(count.load(), directCount.load());
    for (const RecordingWindow::Call& call : window.calls)
        ASSERT_EQ(call.thread, std::this_thread::get_id()) << call.what;  // the window's thread
}

TEST_F(HandOverTest, MirroredFolderIsReadWithoutWaitingForTheWindow)
{
    receiver->MirrorFolder("/tmp/first");
    std::promise<void> firstRead;
    std::promise<void> changed;
    std::string reads;
    const auto run = StartRun([&](HandOver& handOver) {
        reads = handOver.ReadFolder();
        firstRead.set_value();
        changed.get_future().wait();
        reads += " " + handOver.ReadFolder();
    });
    // This thread runs no event loop meanwhile: the window answers nothing.
    firstRead.get_future().wait();
    receiver->MirrorFolder("/tmp/second");
    changed.set_value();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!run->Done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(run->Done());
    EXPECT_FALSE(run->Failure());
    EXPECT_EQ(reads, "/tmp/first /tmp/second");
    EXPECT_TRUE(window.calls.empty());

    ticket->RequestStop();  // a stopped run reads nothing more
    HandOver stopped(receiver->Channel(), ticket);
    EXPECT_TRUE(Throws<RunStopped>([&] { stopped.ReadFolder(); }));
}

TEST_F(HandOverTest, RefusedRangeReachesTheRunWhichMayGoOn)
{
    std::string refusal;
    const auto run = StartRun([&](HandOver& handOver) {
        handOver.AppendLine("before");
        try {
            handOver.SetProgressRange(5, 3);
        } catch (const EInvalidOperation& e) {
            refusal = e.what();
        }
        handOver.SetProgressRange(3, 5);
        handOver.AppendLine("after");
    });
    ASSERT_TRUE(SpinUntil([&] { return run->Done() && ticket->OperationsWaiting() == 0; }));
    EXPECT_FALSE(run->Failure());
    EXPECT_EQ(refusal, "Property value out of range");
    EXPECT_EQ(window.Whats(), (std::vector<std::string>{"line before", "range 3..5", "line after"}));
}

TEST_F(HandOverTest, WindowFailureOfAnOperationNobodyWaitsForEndsTheRun)
{
    window.before = [](const std::string& what) {
        if (what == "line broken")
            throw std::runtime_error("no room for the line");
    };
    std::string failure;
    bool stopRequested = false;
    bool laterThrows = false;
    const auto run = StartRun([&](HandOver& handOver) {
        handOver.AppendLine("first");
        handOver.AppendLine("broken");
        handOver.AppendLine("dropped");
        try {
            handOver.ReadFrom();
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        stopRequested = handOver.StopRequested();
        laterThrows = Throws<std::runtime_error>([&] { handOver.StepProgress(); });
    });
    ASSERT_TRUE(SpinUntil([&] { return run->Done() && ticket->OperationsWaiting() == 0; }));
    EXPECT_EQ(failure, "no room for the line");
    EXPECT_TRUE(stopRequested);
    EXPECT_TRUE(laterThrows);
    EXPECT_EQ(window.Whats(), std::vector<std::string>{"line first"});
}

TEST_F(HandOverTest, StopDropsEvenOperationsAlreadyHandedOver)
{
    std::promise<void> handedOver;
    std::promise<void> stopped;
    bool stopSeen = false;
    std::vector<bool> thrown;
    const auto run = StartRun([&](HandOver& handOver) {
        handOver.AppendLine("Trying to download app 5 ...");
        handOver.AppendLineAndCount("Successful", count);
        handOver.StepProgress();
        handOver.StopRequested();  // asks the window's thread to take the batch
        handedOver.set_value();
        stopped.get_future().wait();
        stopSeen = handOver.StopRequested();
        thrown.push_back(Throws<RunStopped>([&] { handOver.AppendLineAndCount("Successful", count); }));
        thrown.push_back(Throws<RunStopped>([&] { handOver.StepProgress(); }));
        thrown.push_back(Throws<RunStopped>([&] { handOver.ReadFolder(); }));
        thrown.push_back(Throws<RunStopped>([&] { handOver.SetProgressRange(1, 2); }));
    });
    handedOver.get_future().wait();
    EXPECT_EQ(ticket->OperationsWaiting(), 3u);
    ticket->RequestStop();  // as the window's end does, before it took the batch
    stopped.set_value();
    ASSERT_TRUE(SpinUntil([&] { return run->Done() && ticket->OperationsWaiting() == 0; }));

    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(count.load(), 0);
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(thrown, std::vector<bool>(4, true));
}

// Stop as the user presses it: the window is as if it had kept up with the run
// until that moment, and nothing of the run follows.
TEST_F(HandOverTest, StopCarriesOutWhatWasHandedOverBeforeItThenNothing)
{
    std::promise<void> handedOver;
    std::promise<void> stopped;
    bool stopSeen = false;
    std::vector<bool> thrown;
    const auto run = StartRun([&](HandOver& handOver) {
        handOver.ResetCount(count);
        handOver.AppendLine("Trying to download app 5 ...");
        handOver.AppendLineAndCount("Successful", count);
        handOver.StepProgress();
        handOver.ShowPicture(orrindale::HeaderPicture());
        handOver.ShowPicture(Picture(2, 1));
        handOver.AppendLine("Trying to download app 6 ...");
        handedOver.set_value();
        stopped.get_future().wait();
        stopSeen = handOver.StopRequested();
        thrown.push_back(Throws<RunStopped>([&] { handOver.AppendLineAndCount("Successful", count); }));
        thrown.push_back(Throws<RunStopped>([&] { handOver.ResetCount(count); }));
        thrown.push_back(Throws<RunStopped>([&] { handOver.ReadFolder(); }));
    });
    handedOver.get_future().wait();
    count = 7;  // the last run's
    ticket->StopAfterCarryingOut(window);
    window.AppendLine("stop line");
    stopped.set_value();
    ASSERT_TRUE(SpinUntil([&] { return run->Done() && ticket->OperationsWaiting() == 0; }));

    // Of two pictures that Stop carries out at once, only the last is shown.
    EXPECT_EQ(window.Whats(),
              (std::vector<std::string>{"reset count", "line Trying to download app 5 ...", "line Successful +1",
                                        "step", "show 2x1", "line Trying to download app 6 ...", "line stop line"}));
    EXPECT_EQ(count.load(), 1);
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(thrown, std::vector<bool>(3, true));
}

TEST_F(HandOverTest, StopLeavesAReadTheRunWaitsForUnansweredAndEndsTheRun)
{
    const auto run = StartRun([&](HandOver& handOver) {
        handOver.AppendLine("before the read");
        handOver.ReadFolder();
        handOver.AppendLine("after the read");
    });
    ASSERT_TRUE(WaitUntil([&] { return ticket->OperationsWaiting() == 2; }));
    ticket->StopAfterCarryingOut(window);
    ASSERT_TRUE(SpinUntil([&] { return run->Done(); }));
    SpinUntil([] { return false; }, std::chrono::milliseconds(20));

    EXPECT_EQ(window.Whats(), std::vector<std::string>{"line before the read"});
    EXPECT_TRUE(Throws<RunStopped>([&] { std::rethrow_exception(run->Failure()); }));
}

// The run has returned, and its last batch still waits for the window's
// thread when Stop is handled: the batch lands before the stop line or never.
TEST_F(HandOverTest, StopOfARunThatReturnedCarriesOutItsLastOperationsBeforeWhatFollows)
{
    const auto run = StartRun([&](HandOver& handOver) {
        handOver.AppendLineAndCount("Successful", count);
        handOver.AppendLine("Completed with 1 images downloaded");
        handOver.SetProgressPosition(1);
    });
    ASSERT_TRUE(WaitUntil([&] { return run->Done(); }));
    ASSERT_EQ(ticket->OperationsWaiting(), 3u);
    ticket->StopAfterCarryingOut(window);
    window.AppendLine("Downloading stopped with " + std::to_string(count.load()) + " images downloaded");
    SpinUntil([] { return false; }, std::chrono::milliseconds(50));  // the run's queued taker comes now

    EXPECT_EQ(window.Whats(),
              (std::vector<std::string>{"line Successful +1", "line Completed with 1 images downloaded", "position 1",
                                        "line Downloading stopped with 1 images downloaded"}));
    EXPECT_EQ(count.load(), 1);

    // A second Stop finds nothing more to carry out.
    ticket->StopAfterCarryingOut(window);
    EXPECT_EQ(window.calls.size(), 4u);
}

TEST_F(HandOverTest, StopWhileTheWindowCarriesOutABatchDropsTheRestOfIt)
{
    window.before = [&](const std::string& what) {
        if (what == "line 2")
            ticket->RequestStop();  // as if Stop were handled in the middle of the batch
    };
    const auto run = StartRun([&](HandOver& handOver) {
        handOver.AppendLine("1");
        handOver.AppendLine("2");
        handOver.AppendLine("3");
        handOver.AppendLineAndCount("Successful", count);
    });
    ASSERT_TRUE(SpinUntil([&] { return run->Done() && ticket->OperationsWaiting() == 0; }));
    EXPECT_EQ(window.Whats(), (std::vector<std::string>{"line 1", "line 2"}));
    EXPECT_EQ(count.load(), 0);
}

// A run waiting for the window, which does not carry out its events, and the
// two things that end the wait: Stop, and the window going away.
enum class Waiting { ForAnAnswer, ForRoomInTheBatch };
enum class Waker { Stop, ReceiverGone };
struct WaitCase {
    Waiting waiting;
    Waker waker;
};

class WaitingRunTest : public HandOverTest, public testing::WithParamInterface<WaitCase> {};

TEST_P(WaitingRunTest, WakesWithRunStoppedAndNothingReachesTheWindow)
{
    std::atomic<int> handedOver{0};
    bool endsAfterwards = false;
    const auto run = StartRun([&](HandOver& handOver) {
        try {
            if (GetParam().waiting == Waiting::ForAnAnswer) {
                handOver.AppendLine("queued");
                handOver.ReadFrom();
            } else {
                for (;;) {
                    handOver.AppendLine("queued");
                    ++handedOver;
                }
            }
        } catch (const RunStopped&) {
            endsAfterwards = handOver.StopRequested() && Throws<RunStopped>([&] { handOver.AppendLine("later"); });
            throw;
        }
    });
    // The queued line and the read; or a full batch.
    const std::size_t waiting = GetParam().waiting == Waiting::ForAnAnswer ? 2 : HandOver::kBatchOps;
    ASSERT_TRUE(WaitUntil([&] { return ticket->OperationsWaiting() == waiting; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(run->Done());

    if (GetParam().waker == Waker::Stop)
        ticket->RequestStop();
    else
        receiver.reset();
    // The run wakes without the window's thread carrying out anything.
    ASSERT_TRUE(WaitUntil([&] { return run->Done(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(Throws<RunStopped>([&] { std::rethrow_exception(run->Failure()); }));
    EXPECT_TRUE(endsAfterwards);

    SpinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(window.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(AllWaits, WaitingRunTest,
                         testing::Values(WaitCase{Waiting::ForAnAnswer, Waker::Stop},
                                         WaitCase{Waiting::ForAnAnswer, Waker::ReceiverGone},
                                         WaitCase{Waiting::ForRoomInTheBatch, Waker::Stop},
                                         WaitCase{Waiting::ForRoomInTheBatch, Waker::ReceiverGone}),
                         [](const testing::TestParamInfo<WaitCase>& info) {
                             return std::string(info.param.waiting == Waiting::ForAnAnswer ? "ForAnAnswer"
                                                                                           : "ForRoomInTheBatch") +
                                    (info.param.waker == Waker::Stop ? "_Stop" : "_ReceiverGone");
                         });

// The window's thread takes everything waiting when it gets to the run, so
// nothing is left on the run's side while the run sits in a long request.
TEST_F(HandOverTest, WindowTakesAllThatWaitsEvenWhileTheRunIsInARequest)
{
    std::promise<void> inRequest;
    std::promise<void> answered;
    const auto run = StartRun([&](HandOver& handOver) {
        handOver.AppendLine("No item with appid 1");
        handOver.StepProgress();
        handOver.StopRequested();  // before appid 2's request
        handOver.StopRequested();  // after it
        handOver.AppendLine("No item with appid 2");
        handOver.StepProgress();
        handOver.StopRequested();  // before appid 3's request, which takes long
        inRequest.set_value();
        answered.get_future().wait();
    });
    inRequest.get_future().wait();
    EXPECT_TRUE(SpinUntil([&] { return window.calls.size() == 4; }, std::chrono::seconds(5)));
    EXPECT_EQ(window.Whats(),
              (std::vector<std::string>{"line No item with appid 1", "step", "line No item with appid 2", "step"}));
    answered.set_value();
    ASSERT_TRUE(SpinUntil([&] { return run->Done(); }));
}

// Once the window's thread has taken operations, it comes back for what the
// run hands over next without being asked; once it finds nothing, the run
// asks again.
TEST_F(HandOverTest, WindowComesBackForOperationsWhileTheRunHandsOverThenWaitsToBeAsked)
{
    std::atomic<int> stage{0};
    const auto run = StartRun([&](HandOver& handOver) {
        handOver.AppendLine("1");
        handOver.StopRequested();  // asks the window's thread to take the batch
        WaitUntil([&] { return stage == 1; });
        handOver.AppendLine("2");  // nobody asks for these two
        handOver.AppendLine("3");
        WaitUntil([&] { return stage == 2; });
        handOver.AppendLine("4");
        handOver.StopRequested();  // the window's thread stopped coming back: asks again
        WaitUntil([&] { return stage == 3; });
    });
    ASSERT_TRUE(SpinUntil([&] { return window.calls.size() == 1; }, std::chrono::seconds(5)));
    stage = 1;
    ASSERT_TRUE(SpinUntil([&] { return window.calls.size() == 3; }, std::chrono::seconds(5)));
    // Long enough for the window's thread to come back, find nothing and stop.
    SpinUntil([] { return false; }, std::chrono::milliseconds(10 * HandOverReceiver::kFollowUpMs));
    stage = 2;
    EXPECT_TRUE(SpinUntil([&] { return window.calls.size() == 4; }, std::chrono::seconds(5)));
    stage = 3;
    ASSERT_TRUE(SpinUntil([&] { return run->Done(); }));
    EXPECT_FALSE(run->Failure());
    EXPECT_EQ(window.Lines(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(HandOverTest, BusyWindowBoundsWhatTheRunHandsOver)
{
    constexpr int kLines = 20000;
    std::atomic<int> queued{0};
    const auto run = StartRun([&](HandOver& handOver) {
        for (int i = 0; i < kLines; ++i) {
            handOver.AppendLine(std::to_string(i));
            queued = i + 1;
            handOver.StopRequested();
        }
    });
    // The window's thread is busy elsewhere: the run must come to a halt.
    int seen = -1;
    ASSERT_TRUE(WaitUntil([&] {
        const int now = queued;
        const bool halted = now == seen && ticket->OperationsWaiting() == HandOver::kBatchOps;
        seen = now;
        if (!halted)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return halted;
    }));
    EXPECT_FALSE(run->Done());
    EXPECT_EQ(queued.load(), static_cast<int>(HandOver::kBatchOps));

    ASSERT_TRUE(SpinUntil([&] { return run->Done() && ticket->OperationsWaiting() == 0; }));
    const std::vector<std::string> lines = window.Lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(lines[i], std::to_string(i));
}

}  // namespace
