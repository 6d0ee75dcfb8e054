#include "WorkerTracker.h"

#include <algorithm>

WorkerTracker::~WorkerTracker()
{
    EndAll(kEndLimit);
}

void WorkerTracker::StopAll() noexcept
{
    for (Worker& worker : workers_)
        worker.ticket->RequestStop();
}

bool WorkerTracker::EndAll(std::chrono::milliseconds limit) noexcept
{
    using Clock = std::chrono::steady_clock;
    StopAll();
    const Clock::time_point deadline = Clock::now() + limit;
    bool allEnded = true;
    for (Worker& worker : workers_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (worker.ticket->WaitFinished(std::max(left, std::chrono::milliseconds(0)))) {
            if (worker.thread.joinable())
                worker.thread.join();
        } else {
            allEnded = false;
            if (worker.thread.joinable())
                worker.thread.detach();  // it holds all it still uses; the process's end takes it
        }
    }
    workers_.clear();
    return allEnded;
}

std::size_t WorkerTracker::Running() const noexcept
{
    return static_cast<std::size_t>(std::count_if(workers_.begin(), workers_.end(),
                                                  [](const Worker& worker) { return !worker.ticket->Finished(); }));
}

WorkerTracker::Worker& WorkerTracker::Add(std::shared_ptr<TTimer::Ticket> ticket)
{
    // A worker that has ended has returned from its run, so joining it takes
    // no time.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        Worker& worker = workers_[i];
        if (worker.ticket->Finished()) {
            if (worker.thread.joinable())
                worker.thread.join();
        } else {
            if (i != kept)
                workers_[kept] = std::move(worker);
            ++kept;
        }
    }
    workers_.resize(kept);

    latest_ = ticket;
    return workers_.emplace_back(Worker{std::move(ticket), std::thread()});
}
