#include "HandOver.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

using orrindale::HeaderPicture;
using orrindale::RunStopped;
using orrindale::WindowOperations;

// The way from the runs to one receiver. Waking and closing exclude each
// other, so no take is ever queued for a receiver that is gone.
class HandOverChannel {
public:
    explicit HandOverChannel(WindowThread& thread) : thread_(&thread) {}

    // Queues take for the receiver's thread. Once the receiver is gone,
    // returns false and leaves take with the caller.
    bool Post(std::unique_ptr<HandOverTake>& take)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_)
            return false;
        thread_->Wake(std::move(take));
        return true;
    }

    void Close() noexcept
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thread_ = nullptr;
        closed_.store(true, std::memory_order_release);
    }

    bool Closed() const noexcept { return closed_.load(std::memory_order_acquire); }

    void MirrorFolder(std::string text)
    {
        std::lock_guard<std::mutex> lock(folderMutex_);
        folder_ = std::move(text);
    }

    // The folder text the window mirrors, if it does.
    std::optional<std::string> MirroredFolder() const
    {
        std::lock_guard<std::mutex> lock(folderMutex_);
        return folder_;
    }

private:
    std::mutex mutex_;
    WindowThread* thread_;
    std::atomic<bool> closed_{false};

    mutable std::mutex folderMutex_;
    std::optional<std::string> folder_;
};

HandOverTake::~HandOverTake()
{
    if (!taken_)
        mailbox_->TakerDropped();
}

HandOverReceiver::HandOverReceiver(WindowOperations& window, WindowThread& thread)
    : window_(window), thread_(thread), channel_(std::make_shared<HandOverChannel>(thread))
{}

HandOverReceiver::~HandOverReceiver()
{
    // Nothing is queued for this receiver from here on; the shell then drops
    // what is already queued, which wakes any run waiting for it.
    channel_->Close();
    thread_.StopFollowUps();
    for (const std::shared_ptr<RunMailbox>& mailbox : followUps_)
        mailbox->FollowUpDropped();
}

void HandOverReceiver::MirrorFolder(std::string text)
{
    channel_->MirrorFolder(std::move(text));
}

void HandOverReceiver::Take(HandOverTake& take)
{
    take.taken_ = true;
    if (!take.mailbox_->TakeAndCarryOut(window_, false))
        return;
    followUps_.push_back(take.mailbox_);
    if (followUps_.size() == 1)
        thread_.StartFollowUps(std::chrono::milliseconds(kFollowUpMs));
}

void HandOverReceiver::FollowUp()
{
    // Runs that still hand over stay for the next turn; the others wake the
    // window's thread again when they hand over next.
    std::vector<std::shared_ptr<RunMailbox>> due;
    due.swap(followUps_);
    for (std::shared_ptr<RunMailbox>& mailbox : due)
        if (mailbox->TakeAndCarryOut(window_, true))
            followUps_.push_back(std::move(mailbox));
    if (followUps_.empty())
        thread_.StopFollowUps();
}

HandOver::HandOver(std::shared_ptr<HandOverChannel> channel, std::shared_ptr<RunMailbox> mailbox)
    : channel_(std::move(channel)), mailbox_(std::move(mailbox))
{}

HandOver::~HandOver()
{
    if (!Ended())
        OfferBatch();
}

std::int32_t HandOver::ReadFrom()
{
    return Ask({Kind::ReadFrom}).number;
}

std::int32_t HandOver::ReadTo()
{
    return Ask({Kind::ReadTo}).number;
}

std::string HandOver::ReadFolder()
{
    ThrowIfEnded();
    if (std::optional<std::string> folder = channel_->MirroredFolder())
        return std::move(*folder);
    return std::move(Ask({Kind::ReadFolder}).text);
}

void HandOver::SetProgressRange(std::int32_t min, std::int32_t max)
{
    Ask({Kind::SetRange, min, max});
}

void HandOver::SetProgressPosition(std::int32_t position)
{
    Hand({Kind::SetPosition, position});
}

void HandOver::SetProgressStep(std::int32_t step)
{
    Hand({Kind::SetStep, step});
}

void HandOver::StepProgress()
{
    Hand({Kind::Step});
}

void HandOver::AppendLine(std::string_view line)
{
    Hand({Kind::Line, 0, 0, line.size()}, line);
}

void HandOver::AppendLineAndCount(std::string_view line, std::atomic<std::int32_t>& count)
{
    Hand({Kind::LineAndCount, 0, 0, line.size(), &count}, line);
}

void HandOver::ResetCount(std::atomic<std::int32_t>& count)
{
    // On the window's thread, in turn: a Stop either comes before it and reports
    // the last run's count, or after it, and the count it reports stays.
    Hand({Kind::ResetCount, 0, 0, 0, &count});
}

void HandOver::ShowPicture(const HeaderPicture& picture)
{
    // The copy shares the picture's bytes; the run loads its next picture anew.
    Hand({Kind::Picture}, {}, &picture);
}

bool HandOver::StopRequested()
{
    // A run that cannot reach the window's thread any more is as good as stopped.
    return Ended() || !OfferBatch();
}

bool HandOver::OfferBatch()
{
    // A batch half full is taken without waiting for the follow-up, so that
    // a fast run does not fill it and wait for room.
    if (!mailbox_->ClaimTaker(false, kBatchOps / 2))
        return true;
    try {
        QueueTaker();
    } catch (...) {
        return false;
    }
    return true;
}

bool HandOver::Ended() const
{
    return mailbox_->Ended() || channel_->Closed();
}

void HandOver::ThrowIfEnded() const
{
    if (channel_->Closed())
        throw RunStopped();
    mailbox_->ThrowIfEnded();
}

void HandOver::Hand(const Op& op, std::string_view text, const HeaderPicture* picture)
{
    ThrowIfEnded();
    while (!mailbox_->Put(op, text, picture, kBatchOps)) {
        // The window's thread is a whole batch behind: wait until it takes it.
        if (mailbox_->ClaimTaker(true))
            QueueTaker();
        // A receiver that goes drops the taker, which wakes the wait.
        mailbox_->WaitForRoom(kBatchOps, [this] { return channel_->Closed(); });
        ThrowIfEnded();
    }
}

void HandOver::QueueTaker()
{
    auto taker = std::make_unique<HandOverTake>(mailbox_);
    if (!channel_->Post(taker)) {
        taker.reset();  // its end says no taker is queued
        throw RunStopped();
    }
}

run_operations::Answer HandOver::Ask(const Op& question)
{
    ThrowIfEnded();
    if (mailbox_->Ask(question))
        QueueTaker();
    return mailbox_->AwaitAnswer();
}
