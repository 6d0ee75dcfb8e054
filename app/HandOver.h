#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "WindowOperations.h"

class QEvent;
class HandOverChannel;

// What one run shares with the window's thread: its stop request, and the
// operations it has handed over that the window's thread has not yet taken.
//
// The stop request is set on the window's thread (Stop). The window's thread
// tests it right before carrying out each of the run's operations, so nothing
// of the run is carried out once Stop has run; the run reads it on its own
// thread, and a run waiting for the window wakes at once.
class RunTicket {
public:
    // Sets the stop request and wakes the run if it is waiting for the window.
    // What the run handed over and the window has not yet taken is dropped:
    // for a window that is going away.
    void RequestStop() noexcept;
    // Stop as the user sees it, on the window's thread: what the run handed
    // over before this moment is carried out on window first, in order, as if
    // the window had kept up with the run; then the stop request is in force.
    // A read the run is waiting for is not answered. Also for a run that has
    // returned: its last operations land before whatever window says next.
    void StopAfterCarryingOut(orrindale::WindowOperations& window);
    bool StopRequested() const noexcept { return stop_.load(std::memory_order_acquire); }

    // Operations handed over that the window's thread has not yet taken.
    std::size_t OperationsWaiting() const;

private:
    friend class HandOver;

    enum class Kind : std::uint8_t {
        ReadFrom, ReadTo, ReadFolder, SetRange,
        SetPosition, SetStep, Step, Line, LineAndCount, ResetCount, Picture,
    };
    // One operation; a line's text and a picture wait beside it in its batch.
    struct Op {
        Kind kind;
        std::int32_t first = 0;   // position, step, or the range's minimum
        std::int32_t second = 0;  // the range's maximum
        std::size_t length = 0;   // a line's length in the batch's text
        std::atomic<std::int32_t>* count = nullptr;  // raised or reset
    };
    // Operations that return nothing, in the order the run made them.
    struct Batch {
        std::vector<Op> ops;
        std::string text;  // the lines' texts, one after another
        std::vector<orrindale::HeaderPicture> pictures;

        void Clear() noexcept;
    };

    // On the window's thread: carries out batch in order until the run fails
    // (an operation throws), and until it is stopped unless evenIfStopped.
    void CarryOut(orrindale::WindowOperations& window, const Batch& batch, bool evenIfStopped);

    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};  // a window operation threw; the run ends with it

    mutable std::mutex mutex_;  // guards what follows; changes of it wake the run
    std::condition_variable changed_;
    Batch waiting_;                      // handed over, not yet taken by the window
    std::optional<Op> ask_;              // and after it, the operation the run waits for
    bool takerQueued_ = false;           // an event that takes waiting_ is queued
    Batch spare_;                        // a batch carried out, kept for its storage
    std::exception_ptr failure_;         // what the failed window operation threw
    bool answered_ = false;              // the answer to ask_ is in
    bool carriedOut_ = false;            // ... and the window carried ask_ out
    std::int32_t number_ = 0;
    std::string text_;
    std::exception_ptr error_;
};

// Lives on the window's thread and carries out there what runs hand over, on
// window. Destroying it closes the way in: what is still queued is dropped,
// and a run waiting for the window wakes with RunStopped. Destroy it before
// window.
class HandOverReceiver : public QObject {
public:
    explicit HandOverReceiver(orrindale::WindowOperations& window, QObject* parent = nullptr);
    ~HandOverReceiver() override;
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

protected:
    bool event(QEvent* event) override;

private:
    orrindale::WindowOperations& window_;
    std::shared_ptr<HandOverChannel> channel_;
};

// A run's window operations as the run calls them, on its own thread. Each is
// carried out on the receiver's thread, in the order of the calls.
//
// Operations that return nothing do not wait: they join the run's batch, and
// the window's thread takes the whole batch at once when it gets to it, so
// they are carried out later, still in order. StopRequested (which the run
// calls before and after each request) asks the window's thread to take the
// batch, so the window keeps up with the run. A read, or setting the progress
// range (which the bar may refuse), joins the batch and waits for the answer.
// When the window's thread falls kBatchOps operations behind, the run waits
// until it has taken them: a slow window bounds the memory the run takes, and
// the time the window spends on one batch.
//
// ReadFolder answers from the receiver's copy of the folder text once the
// window mirrors it, without waiting.
//
// Once the ticket's stop is requested or the receiver is gone, nothing more is
// carried out, every operation throws RunStopped and StopRequested is true. A
// window operation that nobody waits for and that throws ends the run the
// same way, with that failure.
class HandOver final : public orrindale::WindowOperations {
public:
    static constexpr std::size_t kBatchOps = 256;

    HandOver(std::shared_ptr<HandOverChannel> channel, std::shared_ptr<RunTicket> ticket);
    // What the run handed over last is still carried out; nothing waits for it.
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
    friend class HandOverReceiver;

    using Kind = RunTicket::Kind;
    using Op = RunTicket::Op;
    using Batch = RunTicket::Batch;
    // What the window answered to a read.
    struct Answer {
        std::int32_t number;
        std::string text;
    };
    class Taker;

    // The receiver's way to carry out what a run handed over; false for other events.
    static bool CarryOut(QEvent& event, orrindale::WindowOperations& window);

    bool Ended() const noexcept;
    void ThrowIfEnded() const;
    // Adds op to the batch, with the text and picture it needs.
    void Hand(const Op& op, std::string_view text = {}, const orrindale::HeaderPicture* picture = nullptr);
    // Queues an event that makes the window's thread take the batch.
    void QueueTaker();
    // Adds ask to the batch and returns the window's answer once carried out.
    Answer Ask(const Op& ask);

    std::shared_ptr<HandOverChannel> channel_;
    std::shared_ptr<RunTicket> ticket_;
};
