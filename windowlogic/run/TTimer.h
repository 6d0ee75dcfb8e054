#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "HandOver.h"
#include "HttpClient.h"

class WorkerTracker;

// The worker thread of one run. Its body, Execute, runs DownloadRange once
// against the window through a hand-over of its own; when the run returns the
// worker frees itself. A failure that ended the run is reported nowhere.
class TTimer {
public:
    // What stays of a worker once it has freed itself, so that Stop can address
    // the most recent worker whether it still runs or is gone.
    class Ticket {
    public:
        // For a worker whose run will use client.
        explicit Ticket(orrindale::HttpClient& client) : client_(&client) {}

        // Asks the run to stop. Called on the window's thread, it is final
        // there: nothing more of the run is carried out on the window after
        // it. The request in flight is abandoned and its connection closed,
        // and so is any the run would make later, also its first when it has
        // not yet taken the client. The abort is the run's own, so a stop
        // that comes late never reaches a newer worker's request.
        void RequestStop() noexcept;
        // Stop as the user presses it, on the window's thread: what the run
        // handed over before it is carried out on window first (also when the
        // run has returned), then nothing more of the run reaches the window,
        // so DownloadedCount is final. Aborts the request in flight as
        // RequestStop does.
        void Stop(orrindale::WindowOperations& window);
        bool StopRequested() const noexcept { return mailbox_->StopRequested(); }

        // True once the worker has ended and freed itself.
        bool Finished() const noexcept;
        // Blocks until the worker has ended, at most limit; true when it has.
        bool WaitFinished(std::chrono::milliseconds limit) const;
        // Blocks until the worker has ended.
        void WaitFinished() const;

        // The worker's own: where its run meets the window's thread.
        const std::shared_ptr<RunMailbox>& Mailbox() const noexcept { return mailbox_; }
        // The worker's own: the signal its run holds the client with.
        orrindale::AbortSignal& Abort() noexcept { return abort_; }
        // The worker's own: its run has returned; no abort may reach the client now.
        void MarkReturned() noexcept;
        // The worker's own: it has ended and freed itself.
        void MarkFinished() noexcept;

    private:
        const std::shared_ptr<RunMailbox> mailbox_ = std::make_shared<RunMailbox>();
        mutable std::mutex mutex_;
        mutable std::condition_variable changed_;
        orrindale::HttpClient* const client_;  // usable until returned_
        orrindale::AbortSignal abort_;         // the run's, raised by a stop
        bool returned_ = false;
        bool finished_ = false;
    };

    // On the window's thread. Creates a worker, started at once, whose run
    // carries out its window operations on receiver's thread and uses client,
    // keeping it alive until the worker ends. The run begins once every worker
    // that workers started before it has ended, so the client serves one run at
    // a time and a late stop of an earlier run never reaches this one.
    static std::shared_ptr<Ticket> Start(HandOverReceiver& receiver, std::shared_ptr<orrindale::HttpClient> client,
                                         WorkerTracker& workers);

    // A worker that runs only once Start gives it a thread.
    TTimer(std::shared_ptr<HandOverChannel> channel, std::shared_ptr<orrindale::HttpClient> client,
           std::shared_ptr<Ticket> ticket, std::shared_ptr<Ticket> previous);
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

private:
    // The thread's function: runs the worker's body, then frees the worker.
    static void ThreadMain(std::unique_ptr<TTimer> self) noexcept;
    // The worker's body.
    void Execute();

    std::shared_ptr<HandOverChannel> channel_;
    std::shared_ptr<orrindale::HttpClient> client_;
    std::shared_ptr<Ticket> ticket_;
    std::shared_ptr<Ticket> previous_;  // the worker started before this one, or null
};
