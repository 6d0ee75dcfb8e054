#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "TTimer.h"

// The workers that may not have ended yet, so that the program's end can stop
// them and let them finish, briefly, instead of leaving them running while the
// program tears down. Lives as long as the window (a member of it, or owned by
// main()); used on the window's thread only.
class WorkerTracker {
public:
    // How long the program's end waits for stopped workers. Once stopped they
    // end within milliseconds: every wait of a run gives way to a stop.
    static constexpr std::chrono::milliseconds kEndLimit{2000};

    WorkerTracker() = default;
    // Ends every worker, as EndAll does.
    ~WorkerTracker();
    WorkerTracker(const WorkerTracker&) = delete;
    WorkerTracker& operator=(const WorkerTracker&) = delete;

    // Asks every worker that has not ended to stop, without waiting.
    void StopAll() noexcept;
    // Stops every worker and waits until all have ended, at most limit. True
    // when they all have; a worker still running then is left to the end of
    // the process.
    bool EndAll(std::chrono::milliseconds limit = kEndLimit) noexcept;

    // Workers started and not yet ended.
    std::size_t Running() const noexcept;

    // A worker, its thread set by the one that starts it.
    struct Worker {
        std::shared_ptr<TTimer::Ticket> ticket;
        std::thread thread;
    };

    // The most recently started worker, or null.
    std::shared_ptr<TTimer::Ticket> Latest() const { return latest_; }
    // A place for a worker about to start, which becomes the latest; lets go
    // of the workers that have ended.
    Worker& Add(std::shared_ptr<TTimer::Ticket> ticket);

private:
    std::vector<Worker> workers_;
    std::shared_ptr<TTimer::Ticket> latest_;
};
