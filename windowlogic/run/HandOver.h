#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "RunMailbox.h"
#include "WindowOperations.h"
#include "WindowThread.h"

class HandOverChannel;

// Queued for the window's thread (WindowThread::Wake), it makes that thread
// take a run's batch and carry it out. Destroyed unread, because the window
// went first, it answers the run instead, so the run never waits for a window
// that is gone.
class HandOverTake {
public:
    explicit HandOverTake(std::shared_ptr<RunMailbox> mailbox) : mailbox_(std::move(mailbox)) {}
    ~HandOverTake();
    HandOverTake(const HandOverTake&) = delete;
    HandOverTake& operator=(const HandOverTake&) = delete;

private:
    friend class HandOverReceiver;
    std::shared_ptr<RunMailbox> mailbox_;
    bool taken_ = false;
};

// Lives on the window's thread and carries out there what runs hand over, on
// window; thread is how it is woken there. Destroying it closes the way in:
// nothing more is queued for it, and the shell then destroys what is still
// queued unread, which wakes a run waiting for the window with RunStopped.
// Destroy it before window and before thread.
//
// While a run keeps handing over, the receiver comes back for its operations
// every kFollowUpMs by itself, so the run does not wake the window's thread
// after every request; once a take finds nothing, the run wakes it again.
class HandOverReceiver {
public:
    static constexpr int kFollowUpMs = 16;  // a frame at 60 Hz

    HandOverReceiver(orrindale::WindowOperations& window, WindowThread& thread);
    ~HandOverReceiver();
    HandOverReceiver(const HandOverReceiver&) = delete;
    HandOverReceiver& operator=(const HandOverReceiver&) = delete;

    // The way in for a run's hand-over. Take it on the window's thread.
    std::shared_ptr<HandOverChannel> Channel() const { return channel_; }

    // Makes runs read the folder field from this copy of its text instead of
    // waiting for the window's thread to read it: call it with the field's
    // text (as file names take it) at first and on every change, on the
    // window's thread. A run writes each picture after two reads of the
    // folder, and each round trip to a busy window would hold the run up.
    void MirrorFolder(std::string text);

    // The window's thread, woken with take: each operation of the run is
    // carried out only while the run has neither been stopped nor failed,
    // tested right before it.
    void Take(HandOverTake& take);
    // The window's thread, woken for the follow-ups: takes again from the
    // runs that handed over since.
    void FollowUp();

private:
    orrindale::WindowOperations& window_;
    WindowThread& thread_;
    std::shared_ptr<HandOverChannel> channel_;
    std::vector<std::shared_ptr<RunMailbox>> followUps_;  // runs to take from at the next follow-up
};

// A run's window operations as the run calls them, on its own thread. Each is
// carried out on the receiver's thread, in the order of the calls.
//
// Operations that return nothing do not wait: they join the run's batch, and
// the window's thread takes the whole batch at once when it gets to it, so
// they are carried out later, still in order. The run calls StopRequested
// before and after each request, the moments when the window's thread is
// offered the batch (OfferBatch), so the window keeps up with the run; the
// answer itself is the stop test (Ended). A read, or setting the progress
// range (which the bar may refuse), joins the batch and waits for the answer.
// When the window's thread falls kBatchOps operations behind, the run waits
// until it has taken them: a slow window bounds the memory the run takes, and
// the time the window spends on one batch.
//
// ReadFolder answers from the receiver's copy of the folder text once the
// window mirrors it, without waiting.
//
// Once the mailbox's stop is requested or the receiver is gone, nothing more is
// carried out, every operation throws RunStopped and StopRequested is true. A
// window operation that nobody waits for and that throws ends the run the
// same way, with that failure.
class HandOver final : public orrindale::WindowOperations {
public:
    static constexpr std::size_t kBatchOps = 256;

    HandOver(std::shared_ptr<HandOverChannel> channel, std::shared_ptr<RunMailbox> mailbox);
    // What the run handed over last is still carried out (the batch is
    // offered once more); nothing waits for it.
    ~HandOver() override;
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    std::int32_t ReadFrom() override;
    std::int32_t ReadTo() override;
    std::string ReadFolder() override;
    void SetProgressRange(std::int32_t min, std::int32_t max) override;
    void SetProgressPosition(std::int32_t position) override;
    void SetProgressStep(std::int32_t step) override;
    void StepProgress() override;
    void AppendLine(std::string_view line) override;
    void AppendLineAndCount(std::string_view line, std::atomic<std::int32_t>& count) override;
    void ResetCount(std::atomic<std::int32_t>& count) override;
    void ShowPicture(const orrindale::HeaderPicture& picture) override;
    bool StopRequested() override;

private:
    using Kind = run_operations::Kind;
    using Op = run_operations::Op;

    // True once nothing more of the run is carried out: its stop requested,
    // one of its operations failed, or the receiver gone.
    bool Ended() const;
    void ThrowIfEnded() const;
    // Asks the window's thread to take the batch, unless there is nothing to
    // take or it comes back for it soon by itself. False when it could not be
    // asked (the receiver is going).
    bool OfferBatch();
    // Adds op to the batch, with the text and picture it needs.
    void Hand(const Op& op, std::string_view text = {}, const orrindale::HeaderPicture* picture = nullptr);
    // Wakes the window's thread to take the batch.
    void QueueTaker();
    // Puts question to the window and returns the answer once carried out.
    run_operations::Answer Ask(const Op& question);

    std::shared_ptr<HandOverChannel> channel_;
    std::shared_ptr<RunMailbox> mailbox_;
};
