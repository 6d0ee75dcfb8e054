#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "RunOperations.h"
#include "WindowOperations.h"

// Where one run and the window's thread meet: the run's stop request, the
// operations the run has handed over that the window's thread has not yet
// taken, and the one question (a read, or the progress range) the run may be
// waiting to have answered. It owns the lock that guards them; nothing else of
// a run crosses threads.
//
// The window's thread tests the stop request right before carrying out each of
// the run's operations, so nothing of the run is carried out once Stop has
// run; the run reads it on its own thread, and a run waiting for the window
// wakes at once.
class RunMailbox {
public:
    using Op = run_operations::Op;
    using Batch = run_operations::Batch;
    using Answer = run_operations::Answer;

    // What the window's thread takes at once: the batch, then the question.
    struct Taken {
        Batch batch;
        std::optional<Op> question;
    };

    // --- Either thread.

    bool StopRequested() const noexcept { return stop_.load(std::memory_order_acquire); }
    // Stopped, or one of the run's window operations failed: nothing more of
    // the run is carried out.
    bool Ended() const noexcept { return StopRequested() || failed_.load(std::memory_order_acquire); }
    // Throws RunStopped once stopped, or what the failed window operation threw.
    void ThrowIfEnded() const;
    // Operations handed over that the window's thread has not yet taken.
    std::size_t OperationsWaiting() const;

    // --- The run's thread.

    // Adds op to the waiting batch, unless the batch already holds batchLimit
    // operations: then false, and nothing is added. Throws as ThrowIfEnded.
    bool Put(const Op& op, std::string_view text, const orrindale::HeaderPicture* picture, std::size_t batchLimit);
    // Waits until the batch has fewer than batchLimit operations, the run has
    // ended (then throws as ThrowIfEnded) or abandon() holds (then returns);
    // abandon is tested again whenever the mailbox changes.
    void WaitForRoom(std::size_t batchLimit, const std::function<bool()>& abandon);
    // True when the caller is to queue a taker for the window's thread: none is
    // queued, and (unless evenIfEmpty) there is something to take and either
    // no follow-up take is due or the batch already holds wakeAt operations.
    // From then on one counts as queued.
    bool ClaimTaker(bool evenIfEmpty, std::size_t wakeAt = 0);
    // Makes question the one the run waits for; true when the caller is to
    // queue a taker. Throws as ThrowIfEnded.
    bool Ask(const Op& question);
    // Waits for the answer to the question; throws RunStopped when the run
    // ended before the window carried it out.
    Answer AwaitAnswer();

    // --- The window's thread.

    // Takes the batch and the question; the queued taker (or, asFollowUp, the
    // follow-up take) is used up.
    Taken Take(bool asFollowUp = false);
    // Takes what waits as Take does, carries the batch out on window and
    // answers the question. True when the batch held operations and a
    // follow-up take is now due, which the caller makes in a while with
    // asFollowUp: while a run keeps handing over, the window's thread comes
    // back for its operations by itself, at the pace it chooses, instead of
    // being woken by the run after every request.
    bool TakeAndCarryOut(orrindale::WindowOperations& window, bool asFollowUp);
    // The follow-up take that was due will not come (the window is going).
    void FollowUpDropped() noexcept;
    // The answer to the question taken last.
    void Reply(Answer answer);
    // A carried-out batch, cleared, to reuse its storage.
    void GiveBack(Batch batch);
    // A queued taker was dropped unread (the window is gone): the question,
    // if any, is left unanswered.
    void TakerDropped() noexcept;
    // A window operation that nobody waits for threw: the run ends with it.
    void Fail(std::exception_ptr failure) noexcept;
    // Sets the stop request and wakes the run if it is waiting for the window.
    // What waits in the batch is dropped: for a window that is going away.
    void RequestStop() noexcept;
    // Stop as the user sees it: what the run handed over before this moment is
    // carried out on window first, in order, as if the window had kept up with
    // the run; then the stop request is in force. A question the run waits for
    // is not answered. Also for a run that has returned: its last operations
    // land before whatever window says next.
    void StopAfterCarryingOut(orrindale::WindowOperations& window);
    // Carries out batch on window until the run ends (fails, or unless
    // evenIfStopped, is stopped).
    void CarryOut(orrindale::WindowOperations& window, const Batch& batch, bool evenIfStopped);

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};

    mutable std::mutex mutex_;  // guards what follows; changes of it wake the run
    std::condition_variable changed_;
    Batch waiting_;                 // handed over, not yet taken by the window
    Batch spare_;                   // a batch carried out, kept for its storage
    std::optional<Op> question_;    // and after the batch, what the run waits for
    std::optional<Answer> answer_;  // the window's answer to the question taken
    bool takerQueued_ = false;      // an event that takes waiting_ is queued
    bool followUp_ = false;         // the window's thread will take waiting_ by itself
    std::exception_ptr failure_;    // what the failed window operation threw
};
