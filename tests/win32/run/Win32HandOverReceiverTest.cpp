// The hand-over's receiver on a Win32 message queue: what runs hand over from
// their threads is carried out by this thread's message loop, in order; the
// follow-ups come from the receiver's timer only while a run keeps handing
// over; and a receiver that goes with takes still queued answers the runs
// waiting for them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "HandOverRun.h"
#include "MessagePump.h"
#include "RecordingWindow.h"
#include "WaitUntil.h"
#include "Win32HandOverReceiver.h"

using orrindale::RunStopped;
using orrindale::test::HandOverRun;
using orrindale::test::PumpMessagesFor;
using orrindale::test::PumpMessagesUntil;
using orrindale::test::RecordingWindow;

namespace {

// Whether a timer of this thread is due now, without taking its message.
bool TimerDue()
{
    MSG message;
    return PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE) != FALSE;
}

class Win32HandOverReceiverTest : public testing::Test {
protected:
    std::unique_ptr<HandOverRun> StartRun(std::function<void(HandOver&)> body)
    {
        return std::make_unique<HandOverRun>(receiver->Channel(), mailbox, std::move(body));
    }

    RecordingWindow window;
    std::unique_ptr<Win32HandOverReceiver> receiver = std::make_unique<Win32HandOverReceiver>(window);
    std::shared_ptr<RunMailbox> mailbox = std::make_shared<RunMailbox>();
    std::atomic<std::int32_t> count{0};
};

// Many batches, reads that wait for their answer, and a window thread that
// only gets to its messages once the run has come to a halt: everything lands,
// in the run's order, on this thread.
TEST_F(Win32HandOverReceiverTest, CarriesOutWhatARunHandsOverOnTheWindowThreadInOrder)
{
    constexpr int kLines = 5000;
    window.from = 11;
    window.to = 11 + kLines - 1;
    std::atomic<int> handedOver{0};
    std::string readsSeen;
    const auto run = StartRun([&](HandOver& handOver) {
        const std::int32_t from = handOver.ReadFrom();
        for (int i = 0; i < kLines; ++i) {
            handOver.StopRequested();
            handOver.AppendLine(std::to_string(from + i));
            if (i % 7 == 0)
                handOver.AppendLineAndCount("Successful", count);
            handOver.StepProgress();
            handOver.StopRequested();
            ++handedOver;
        }
        readsSeen = std::to_string(handOver.ReadTo());
        handOver.AppendLine("Completed");
    });
    // The run waits for its first read until this thread pumps.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(handedOver.load(), 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return run->Done() && mailbox->OperationsWaiting() == 0; }));
    EXPECT_FALSE(run->Failure());

    std::vector<std::string> expected;
    for (int i = 0; i < kLines; ++i) {
        expected.push_back(std::to_string(window.from + i));
        if (i % 7 == 0)
            expected.push_back("Successful +1");
    }
    expected.push_back("Completed");
    EXPECT_EQ(window.Lines(), expected);
    EXPECT_EQ(readsSeen, std::to_string(window.to));
    EXPECT_EQ(count.load(), (kLines + 6) / 7);
    for (const RecordingWindow::Call& call : window.calls)
        ASSERT_EQ(call.thread, std::this_thread::get_id()) << call.what;
}

// Once the window's thread has taken operations, its timer brings it back for
// what the run hands over without asking; once a follow-up finds nothing, the
// timer stops and the run's next offer wakes the thread again.
TEST_F(Win32HandOverReceiverTest, FollowUpsComeOnTheTimerUntilAFollowUpFindsNothing)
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
        handOver.StopRequested();  // the follow-ups have ended: asks again
        WaitUntil([&] { return stage == 3; });
    });
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.calls.size() == 1; }, std::chrono::seconds(5)));
    // The follow-up's timer is set: its message is due once its interval has passed.
    Sleep(3 * HandOverReceiver::kFollowUpMs);
    EXPECT_TRUE(TimerDue()) << "no follow-up after a take";
    stage = 1;
    ASSERT_TRUE(WaitUntil([&] { return mailbox->OperationsWaiting() == 2; }));
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.calls.size() == 3; }, std::chrono::seconds(5)));

    // Long enough for a follow-up to find nothing and end them.
    PumpMessagesFor(std::chrono::milliseconds(10 * HandOverReceiver::kFollowUpMs));
    Sleep(5 * HandOverReceiver::kFollowUpMs);
    EXPECT_FALSE(TimerDue()) << "the follow-ups go on with nothing to take";

    stage = 2;
    EXPECT_TRUE(PumpMessagesUntil([&] { return window.calls.size() == 4; }, std::chrono::seconds(5)));
    stage = 3;
    ASSERT_TRUE(PumpMessagesUntil([&] { return run->Done(); }));
    EXPECT_FALSE(run->Failure());
    EXPECT_EQ(window.Lines(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

// A run waiting for the window, whose take is queued but not yet carried
// out, when the receiver goes: the run wakes with RunStopped, and nothing of
// it reaches the window, then or later.
enum class Waiting { ForAnAnswer, ForRoomInTheBatch };

class ReceiverGoneTest : public Win32HandOverReceiverTest, public testing::WithParamInterface<Waiting> {};

TEST_P(ReceiverGoneTest, WakesTheWaitingRunWithRunStopped)
{
    bool endsAfterwards = false;
    const auto run = StartRun([&](HandOver& handOver) {
        try {
            if (GetParam() == Waiting::ForAnAnswer) {
                handOver.AppendLine("queued");
                handOver.ReadFrom();
            } else {
                for (;;)
                    handOver.AppendLine("queued");
            }
        } catch (const RunStopped&) {
            endsAfterwards = handOver.StopRequested();
            throw;
        }
    });
    const std::size_t waiting = GetParam() == Waiting::ForAnAnswer ? 2 : HandOver::kBatchOps;
    ASSERT_TRUE(WaitUntil([&] { return mailbox->OperationsWaiting() == waiting; }));
    ASSERT_TRUE(WaitUntil([] { return (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE) != 0; }))
        << "no take was posted";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(run->Done());

    receiver.reset();
    // The run wakes without this thread carrying out a message.
    ASSERT_TRUE(WaitUntil([&] { return run->Done(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(run->EndedWithRunStopped());
    EXPECT_TRUE(endsAfterwards);

    PumpMessagesFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(window.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(BothWaits, ReceiverGoneTest, testing::Values(Waiting::ForAnAnswer, Waiting::ForRoomInTheBatch),
                         [](const testing::TestParamInfo<Waiting>& info) {
                             return std::string(info.param == Waiting::ForAnAnswer ? "ForAnAnswer"
                                                                                   : "ForRoomInTheBatch");
                         });

}  // namespace
