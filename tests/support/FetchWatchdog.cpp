/*
 * Keeps one thread that sleeps until a client is armed, then until its deadline, and aborts the
 * client if it is still armed by then. mutex_ guards the state shared with the callers, and
 * destruction wakes and joins the thread.
 */
#include "FetchWatchdog.h"

namespace orrindale::test {

FetchWatchdog::FetchWatchdog() : thread_([this] { Watch(); })
{}

FetchWatchdog::~FetchWatchdog()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void FetchWatchdog::Arm(HttpClient& client, std::chrono::milliseconds limit)
{
    std::lock_guard lock(mutex_);
    client_ = &client;
    deadline_ = std::chrono::steady_clock::now() + limit;
    fired_ = false;
    changed_.notify_all();
}

bool FetchWatchdog::Disarm()
{
    std::lock_guard lock(mutex_);
    client_ = nullptr;
    return fired_;
}

void FetchWatchdog::Watch()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!client_) {
            changed_.wait(lock);
            continue;
        }
        changed_.wait_until(lock, deadline_);
        if (client_ && std::chrono::steady_clock::now() >= deadline_) {
            fired_ = true;
            // Called with mutex_ held, so Disarm cannot return while an abort is still under way.
            client_->Abort();
            client_ = nullptr;
        }
    }
}

}  // namespace orrindale::test
