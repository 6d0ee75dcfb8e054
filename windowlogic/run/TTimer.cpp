#include "TTimer.h"

#include <system_error>
#include <thread>
#include <utility>

#include "DownloadRange.h"
#include "WorkerTracker.h"

void TTimer::Ticket::RequestStop() noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (returned_)
        return;
    mailbox_->RequestStop();
    client_->Abort(abort_);
}

void TTimer::Ticket::Stop(orrindale::WindowOperations& window)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!returned_)
            client_->Abort(abort_);  // the run stops waiting for the host at once
    }
    mailbox_->StopAfterCarryingOut(window);
}

bool TTimer::Ticket::Finished() const noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

bool TTimer::Ticket::WaitFinished(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return finished_; });
}

void TTimer::Ticket::WaitFinished() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return finished_; });
}

void TTimer::Ticket::MarkReturned() noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    returned_ = true;
}

void TTimer::Ticket::MarkFinished() noexcept
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        returned_ = true;
        finished_ = true;
    }
    changed_.notify_all();
}

std::shared_ptr<TTimer::Ticket> TTimer::Start(HandOverReceiver& receiver, std::shared_ptr<orrindale::HttpClient> client,
                                              WorkerTracker& workers)
{
    auto ticket = std::make_shared<Ticket>(*client);
    auto timer = std::make_unique<TTimer>(receiver.Channel(), std::move(client), ticket, workers.Latest());
    WorkerTracker::Worker& worker = workers.Add(ticket);
    try {
        worker.thread = std::thread(&TTimer::ThreadMain, std::move(timer));
    } catch (const std::system_error&) {
        // No thread for the run: it ends before it began, reported nowhere.
        ticket->MarkFinished();
    }
    return ticket;
}

TTimer::TTimer(std::shared_ptr<HandOverChannel> channel, std::shared_ptr<orrindale::HttpClient> client,
               std::shared_ptr<Ticket> ticket, std::shared_ptr<Ticket> previous)
    : channel_(std::move(channel)),
      client_(std::move(client)),
      ticket_(std::move(ticket)),
      previous_(std::move(previous))
{}

void TTimer::ThreadMain(std::unique_ptr<TTimer> self) noexcept
{
    const std::shared_ptr<Ticket> ticket = self->ticket_;
    self->Execute();
    // Free on terminate: the worker, and its share of the client, go before
    // anyone learns that it has ended.
    self.reset();
    ticket->MarkFinished();
}

void TTimer::Execute()
{
    try {
        // The client serves one run at a time, and the worker before this one
        // may still be letting go of it.
        if (previous_) {
            previous_->WaitFinished();
            previous_.reset();
        }
        if (!ticket_->StopRequested()) {
            HandOver handOver(channel_, ticket_->Mailbox());
            orrindale::DownloadRange(handOver, *client_, ticket_->Abort());
        }
    } catch (...) {
        // A failure that ended the run is reported nowhere.
    }

    // From here no stop aborts the client: a newer run may be holding it.
    ticket_->MarkReturned();
}
