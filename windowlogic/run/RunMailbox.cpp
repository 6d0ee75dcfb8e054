#include "RunMailbox.h"

#include <utility>

using orrindale::RunStopped;
using orrindale::WindowOperations;

void RunMailbox::ThrowIfEnded() const
{
    if (StopRequested())
        throw RunStopped();
    if (failed_.load(std::memory_order_acquire)) {
        std::exception_ptr failure;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failure = failure_;
        }
        std::rethrow_exception(failure);
    }
}

std::size_t RunMailbox::OperationsWaiting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.ops.size() + (question_ ? 1 : 0);
}

bool RunMailbox::Put(const Op& op, std::string_view text, const orrindale::HeaderPicture* picture,
                     std::size_t batchLimit)
{
    ThrowIfEnded();
    std::unique_lock<std::mutex> lock(mutex_);
    if (StopRequested()) {
        // Stop took the batch after the test above: this operation comes too late.
        lock.unlock();
        throw RunStopped();
    }
    if (waiting_.ops.size() >= batchLimit)
        return false;
    waiting_.Add(op, text, picture);
    return true;
}

void RunMailbox::WaitForRoom(std::size_t batchLimit, const std::function<bool()>& abandon)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.ops.size() < batchLimit || Ended() || abandon(); });
    lock.unlock();
    ThrowIfEnded();
}

bool RunMailbox::ClaimTaker(bool evenIfEmpty, std::size_t wakeAt)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A full batch (evenIfEmpty) does not wait for the follow-up: the run waits for room.
    if (takerQueued_ ||
        (!evenIfEmpty && (waiting_.ops.empty() || (followUp_ && (wakeAt == 0 || waiting_.ops.size() < wakeAt)))))
        return false;
    takerQueued_ = true;
    return true;
}

bool RunMailbox::Ask(const Op& question)
{
    ThrowIfEnded();
    std::lock_guard<std::mutex> lock(mutex_);
    if (StopRequested())
        throw RunStopped();
    question_ = question;
    answer_.reset();
    return !std::exchange(takerQueued_, true);
}

RunMailbox::Answer RunMailbox::AwaitAnswer()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return answer_.has_value() || StopRequested(); });
    if (!answer_ || !answer_->carriedOut) {
        lock.unlock();
        ThrowIfEnded();  // the run's failure, if that is why
        throw RunStopped();
    }
    Answer answer = std::move(*answer_);
    answer_.reset();
    if (answer.error)
        std::rethrow_exception(std::exchange(answer.error, nullptr));
    return answer;
}

RunMailbox::Taken RunMailbox::Take(bool asFollowUp)
{
    Taken taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(taken.batch, waiting_);
        std::swap(waiting_, spare_);
        taken.question = std::exchange(question_, std::nullopt);
        (asFollowUp ? followUp_ : takerQueued_) = false;
    }
    changed_.notify_all();  // room in the batch again
    return taken;
}

bool RunMailbox::TakeAndCarryOut(WindowOperations& window, bool asFollowUp)
{
    Taken taken = Take(asFollowUp);
    CarryOut(window, taken.batch, false);
    if (taken.question) {
        // Carried out only if the run has not ended meanwhile.
        Reply(Ended() ? Answer{} : run_operations::Ask(window, *taken.question));
    }
    bool followUp = false;
    if (!taken.batch.ops.empty() && !Ended()) {
        std::lock_guard<std::mutex> lock(mutex_);
        followUp = !std::exchange(followUp_, true);
    }
    GiveBack(std::move(taken.batch));
    return followUp;
}

void RunMailbox::FollowUpDropped() noexcept
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        followUp_ = false;
    }
    changed_.notify_all();
}

void RunMailbox::Reply(Answer answer)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
    }
    changed_.notify_all();
}

void RunMailbox::GiveBack(Batch batch)
{
    batch.Clear();
    std::lock_guard<std::mutex> lock(mutex_);
    spare_ = std::move(batch);
}

void RunMailbox::TakerDropped() noexcept
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        takerQueued_ = false;
        if (question_) {
            question_.reset();
            answer_ = Answer{};  // not carried out
        }
    }
    changed_.notify_all();
}

void RunMailbox::Fail(std::exception_ptr failure) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(failure);
    failed_.store(true, std::memory_order_release);
}

void RunMailbox::RequestStop() noexcept
{
    stop_.store(true, std::memory_order_release);
    // A run about to wait either sees the request or is woken by the notify.
    {
        std::lock_guard<std::mutex> lock(mutex_);
    }
    changed_.notify_all();
}

void RunMailbox::StopAfterCarryingOut(WindowOperations& window)
{
    Batch handed;
    {
        // Under the lock the run hands over with: every operation is either in
        // handed, or refused by the stop request.
        std::lock_guard<std::mutex> lock(mutex_);
        if (StopRequested())
            return;
        std::swap(handed, waiting_);
        stop_.store(true, std::memory_order_release);
        if (question_) {
            question_.reset();
            answer_ = Answer{};  // not carried out
        }
    }
    changed_.notify_all();
    CarryOut(window, handed, true);
}

void RunMailbox::CarryOut(WindowOperations& window, const Batch& batch, bool evenIfStopped)
{
    try {
        run_operations::CarryOut(window, batch, evenIfStopped, [&] {
            return !failed_.load(std::memory_order_acquire) && (evenIfStopped || !StopRequested());
        });
    } catch (...) {
        // Nobody waits for this operation's outcome: the run ends with it at
        // its next operation, and nothing more of it is carried out.
        Fail(std::current_exception());
    }
}
