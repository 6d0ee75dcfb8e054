#include "HandOver.h"

#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QEvent>

using orrindale::HeaderPicture;
using orrindale::RunStopped;
using orrindale::WindowOperations;

namespace {

QEvent::Type TakerType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

// The way from the runs to one receiver. Queueing and closing exclude each
// other, so no event is ever queued for a receiver that is gone.
class HandOverChannel {
public:
    explicit HandOverChannel(QObject* receiver) : receiver_(receiver) {}

    // Queues event for the receiver. Once the receiver is gone, returns false
    // and leaves event with the caller.
    bool Post(std::unique_ptr<QEvent>& event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!receiver_)
            return false;
        QCoreApplication::postEvent(receiver_, event.release());
        return true;
    }

    void Close() noexcept
    {
        std::lock_guard<std::mutex> lock(mutex_);
        receiver_ = nullptr;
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
    QObject* receiver_;
    std::atomic<bool> closed_{false};

    mutable std::mutex folderMutex_;
    std::optional<std::string> folder_;
};

// Queued for the receiver, it makes the window's thread take the run's batch
// and carry it out. Dropped unread when its receiver goes, it answers the run
// instead, so the run never waits for a window that is gone.
class HandOver::Taker final : public QEvent {
public:
    explicit Taker(std::shared_ptr<RunTicket> ticket) : QEvent(TakerType()), ticket_(std::move(ticket)) {}

    ~Taker() override
    {
        if (taken_)
            return;
        RunTicket& ticket = *ticket_;
        {
            std::lock_guard<std::mutex> lock(ticket.mutex_);
            ticket.takerQueued_ = false;
            if (ticket.ask_) {
                ticket.ask_.reset();
                ticket.answered_ = true;
                ticket.carriedOut_ = false;
            }
        }
        ticket.changed_.notify_all();
    }

    // On the window's thread. Each operation is carried out only while the run
    // has neither been stopped nor failed, tested right before it.
    void CarryOut(WindowOperations& window)
    {
        RunTicket& ticket = *ticket_;
        Batch batch;
        std::optional<Op> ask;
        {
            std::lock_guard<std::mutex> lock(ticket.mutex_);
            std::swap(batch, ticket.waiting_);
            std::swap(ticket.waiting_, ticket.spare_);
            ask = std::exchange(ticket.ask_, std::nullopt);
            ticket.takerQueued_ = false;
            taken_ = true;
        }
        ticket.changed_.notify_all();  // room in the batch again

        ticket.CarryOut(window, batch, false);
        if (ask)
            AnswerAsk(window, *ask);  // carried out only if the run has not ended meanwhile

        batch.Clear();
        std::lock_guard<std::mutex> lock(ticket.mutex_);
        ticket.spare_ = std::move(batch);
    }

private:
    bool Ended() const noexcept
    {
        return ticket_->stop_.load(std::memory_order_acquire) || ticket_->failed_.load(std::memory_order_acquire);
    }

    void AnswerAsk(WindowOperations& window, const Op& ask)
    {
        bool carriedOut = false;
        std::int32_t number = 0;
        std::string text;
        std::exception_ptr error;
        if (!Ended()) {
            try {
                switch (ask.kind) {
                case Kind::ReadFrom: number = window.ReadFrom(); break;
                case Kind::ReadTo: number = window.ReadTo(); break;
                case Kind::ReadFolder: text = window.ReadFolder(); break;
                case Kind::SetRange: window.SetProgressRange(ask.first, ask.second); break;
                case Kind::SetPosition:
                case Kind::SetStep:
                case Kind::Step:
                case Kind::Line:
                case Kind::LineAndCount:
                case Kind::ResetCount:
                case Kind::Picture: break;  // never asked: nothing waits for them
                }
            } catch (...) {
                error = std::current_exception();  // EInvalidOperation from the bar, or whatever the window threw
            }
            carriedOut = true;
        }
        RunTicket& ticket = *ticket_;
        {
            std::lock_guard<std::mutex> lock(ticket.mutex_);
            ticket.answered_ = true;
            ticket.carriedOut_ = carriedOut;
            ticket.number_ = number;
            ticket.text_ = std::move(text);
            ticket.error_ = std::move(error);
        }
        ticket.changed_.notify_all();
    }

    std::shared_ptr<RunTicket> ticket_;
    bool taken_ = false;
};

void RunTicket::CarryOut(WindowOperations& window, const Batch& batch, bool evenIfStopped)
{
    const std::string_view text(batch.text);
    std::size_t textAt = 0;
    std::size_t pictureAt = 0;
    const auto nextLine = [&](std::size_t length) {
        const std::string_view line = text.substr(textAt, length);
        textAt += length;
        return line;
    };
    // What Stop carries out at once is never drawn in between: of its pictures
    // only the last one can be seen, so only that one is shown. A slow preview
    // does not hold up the stop line.
    const std::size_t shownPicture = evenIfStopped && !batch.pictures.empty() ? batch.pictures.size() - 1 : 0;
    try {
        for (const Op& op : batch.ops) {
            if (failed_.load(std::memory_order_acquire) || (!evenIfStopped && StopRequested()))
                return;
            if (op.kind == Kind::Picture && pictureAt < shownPicture) {
                ++pictureAt;
                continue;
            }
            switch (op.kind) {
            case Kind::SetPosition: window.SetProgressPosition(op.first); break;
            case Kind::SetStep: window.SetProgressStep(op.first); break;
            case Kind::Step: window.StepProgress(); break;
            case Kind::Line: window.AppendLine(nextLine(op.length)); break;
            case Kind::LineAndCount: window.AppendLineAndCount(nextLine(op.length), *op.count); break;
            case Kind::ResetCount: window.ResetCount(*op.count); break;
            case Kind::Picture: window.ShowPicture(batch.pictures[pictureAt++]); break;
            case Kind::ReadFrom:
            case Kind::ReadTo:
            case Kind::ReadFolder:
            case Kind::SetRange: break;  // asked one at a time, never batched
            }
        }
    } catch (...) {
        // Nobody waits for this operation's outcome: the run ends with it at
        // its next operation, and nothing more of it is carried out.
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
    }
}

void RunTicket::StopAfterCarryingOut(WindowOperations& window)
{
    Batch handed;
    {
        // Under the lock the run hands over with: every operation is either in
        // handed, or refused by the stop request.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_.load(std::memory_order_acquire))
            return;
        std::swap(handed, waiting_);
        stop_.store(true, std::memory_order_release);
        if (ask_) {
            ask_.reset();
            answered_ = true;
            carriedOut_ = false;
        }
    }
    changed_.notify_all();
    CarryOut(window, handed, true);
}

void RunTicket::RequestStop() noexcept
{
    stop_.store(true, std::memory_order_release);
    // A run about to wait either sees the request or is woken by the notify.
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
}

std::size_t RunTicket::OperationsWaiting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.ops.size() + (ask_ ? 1 : 0);
}

void RunTicket::Batch::Clear() noexcept
{
    ops.clear();
    text.clear();
    pictures.clear();
}

HandOverReceiver::HandOverReceiver(WindowOperations& window, QObject* parent)
    : QObject(parent), window_(window), channel_(std::make_shared<HandOverChannel>(this))
{
}

HandOverReceiver::~HandOverReceiver()
{
    // Nothing is queued for this receiver from here on; ~QObject then drops
    // what is already queued, which wakes any run waiting for it.
    channel_->Close();
}

void HandOverReceiver::MirrorFolder(std::string text)
{
    channel_->MirrorFolder(std::move(text));
}

bool HandOverReceiver::event(QEvent* event)
{
    if (HandOver::CarryOut(*event, window_))
        return true;
    return QObject::event(event);
}

bool HandOver::CarryOut(QEvent& event, WindowOperations& window)
{
    if (event.type() != TakerType())
        return false;
    static_cast<Taker&>(event).CarryOut(window);
    return true;
}

HandOver::HandOver(std::shared_ptr<HandOverChannel> channel, std::shared_ptr<RunTicket> ticket)
    : channel_(std::move(channel)), ticket_(std::move(ticket))
{
}

HandOver::~HandOver()
{
    StopRequested();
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
    if (Ended())
        return true;
    RunTicket& ticket = *ticket_;
    {
        std::lock_guard<std::mutex> lock(ticket.mutex_);
        if (ticket.waiting_.ops.empty() || ticket.takerQueued_)
            return false;
        ticket.takerQueued_ = true;
    }
    try {
        QueueTaker();
    } catch (...) {
        return true;
    }
    return false;
}

bool HandOver::Ended() const noexcept
{
    return ticket_->StopRequested() || ticket_->failed_.load(std::memory_order_acquire) || channel_->Closed();
}

void HandOver::ThrowIfEnded() const
{
    if (ticket_->StopRequested() || channel_->Closed())
        throw RunStopped();
    if (ticket_->failed_.load(std::memory_order_acquire)) {
        std::exception_ptr failure;
        {
            std::lock_guard<std::mutex> lock(ticket_->mutex_);
            failure = ticket_->failure_;
        }
        std::rethrow_exception(failure);
    }
}

void HandOver::Hand(const Op& op, std::string_view text, const HeaderPicture* picture)
{
    ThrowIfEnded();
    RunTicket& ticket = *ticket_;
    std::unique_lock<std::mutex> lock(ticket.mutex_);
    if (ticket.StopRequested()) {
        // Stop took the batch after the check above: this one comes too late.
        lock.unlock();
        throw RunStopped();
    }
    if (ticket.waiting_.ops.size() >= kBatchOps) {
        // The window's thread is a whole batch behind: wait until it takes it.
        if (!ticket.takerQueued_) {
            ticket.takerQueued_ = true;
            lock.unlock();
            QueueTaker();
            lock.lock();
        }
        ticket.changed_.wait(lock, [&] { return ticket.waiting_.ops.size() < kBatchOps || Ended(); });
        if (Ended()) {
            lock.unlock();
            ThrowIfEnded();
        }
    }
    Batch& batch = ticket.waiting_;
    batch.ops.push_back(op);
    batch.text.append(text);
    if (picture)
        batch.pictures.push_back(*picture);
}

void HandOver::QueueTaker()
{
    std::unique_ptr<QEvent> taker = std::make_unique<Taker>(ticket_);
    if (!channel_->Post(taker)) {
        taker.reset();  // its end says no taker is queued
        throw RunStopped();
    }
}

HandOver::Answer HandOver::Ask(const Op& ask)
{
    ThrowIfEnded();
    RunTicket& ticket = *ticket_;
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(ticket.mutex_);
        if (ticket.StopRequested())
            throw RunStopped();
        ticket.ask_ = ask;
        ticket.answered_ = false;
        queue = !ticket.takerQueued_;
        ticket.takerQueued_ = true;
    }
    if (queue)
        QueueTaker();

    std::unique_lock<std::mutex> lock(ticket.mutex_);
    ticket.changed_.wait(lock, [&] { return ticket.answered_ || ticket.StopRequested(); });
    if (!ticket.answered_ || !ticket.carriedOut_) {
        lock.unlock();
        ThrowIfEnded();  // the run's failure, if that is why
        throw RunStopped();
    }
    if (ticket.error_)
        std::rethrow_exception(std::exchange(ticket.error_, nullptr));
    return {ticket.number_, std::move(ticket.text_)};
}
