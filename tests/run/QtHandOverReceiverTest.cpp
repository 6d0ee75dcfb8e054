#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HandOverRun.h"
#include "QtHandOverReceiver.h"
#include "RecordingWindow.h"
#include "SpinUntil.h"

using orrindale::RunStopped;
using orrindale::test::HandOverRun;
using orrindale::test::RecordingWindow;

namespace {

class QtHandOverReceiverTest : public testing::Test {
protected:
    std::unique_ptr<HandOverRun> StartRun(std::function<void(HandOver&)> body)
    {
        return std::make_unique<HandOverRun>(receiver->Channel(), mailbox, std::move(body));
    }

    RecordingWindow window;
    std::unique_ptr<QtHandOverReceiver> receiver = std::make_unique<QtHandOverReceiver>(window);
    std::shared_ptr<RunMailbox> mailbox = std::make_shared<RunMailbox>();
};

// Qt's event loop wakes the window's thread for the run, and its timer brings
// it back for what the run hands over next without being asked.
TEST_F(QtHandOverReceiverTest, QtsEventsAndTimerCarryOutTheRunOnTheWindowsThreadInOrder)
{
    std::atomic<int> stage{0};
    const auto run = StartRun([&](HandOver& handOver) {
        handOver.AppendLine("1");
        handOver.StopRequested();  // asks the window's thread to take the batch
        WaitUntil([&] { return stage == 1; });
        handOver.AppendLine("2");  // nobody asks for this one: the follow-up takes it
        WaitUntil([&] { return stage == 2; });
        const std::int32_t from = handOver.ReadFrom();
        handOver.SetProgressRange(from, handOver.ReadTo());
    });
    ASSERT_TRUE(SpinUntil([&] { return window.calls.size() == 1; }, std::chrono::seconds(5)));
    stage = 1;
    ASSERT_TRUE(SpinUntil([&] { return window.calls.size() == 2; }, std::chrono::seconds(5)));
    stage = 2;
    ASSERT_TRUE(SpinUntil([&] { return run->Done(); }));
    EXPECT_FALSE(run->Failure());
    EXPECT_EQ(window.Whats(), (std::vector<std::string>{"line 1", "line 2", "readFrom", "readTo", "range 1..1"}));
    for (const RecordingWindow::Call& call : window.calls)
        EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.what;
}

// The receiver goes while its event is queued and the run waits for the
// answer: Qt drops the event unread, which wakes the run.
TEST_F(QtHandOverReceiverTest, ReceiverGoneWithItsEventQueuedWakesTheWaitingRun)
{
    const auto run = StartRun([&](HandOver& handOver) {
        handOver.AppendLine("queued");
        handOver.ReadFrom();
    });
    ASSERT_TRUE(WaitUntil([&] { return mailbox->OperationsWaiting() == 2; }));
    receiver.reset();
    ASSERT_TRUE(WaitUntil([&] { return run->Done(); }, std::chrono::seconds(5)));
    EXPECT_THROW(std::rethrow_exception(run->Failure()), RunStopped);
    SpinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(window.calls.empty());
}

}  // namespace
