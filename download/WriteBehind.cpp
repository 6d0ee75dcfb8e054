/*
 * Runs one picture write at a time on a lazily made thread. Start leaves a copy of the job under
 * the mutex, Serve takes it and writes, and Wait collects the result; both directions share one
 * condition variable.
 */
#include "WriteBehind.h"

#include <system_error>
#include <utility>

namespace orrindale {

WriteBehind::~WriteBehind()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    // The thread finishes the write it has before it sees quit_.
    thread_.join();
}

bool WriteBehind::Start(const HeaderPicture& picture, const std::string& path)
{
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Serve(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        std::lock_guard lock(mutex_);
        job_.emplace(Job{picture, path});
        // Cleared under the same lock that sets the job, or Wait could return at once with the
        // previous write's result.
        ended_ = false;
    }
    changed_.notify_all();
    inFlight_ = true;
    return true;
}

bool WriteBehind::Ended()
{
    std::lock_guard lock(mutex_);
    return ended_;
}

bool WriteBehind::Wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_; });
    inFlight_ = false;
    return written_;
}

void WriteBehind::Serve()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return job_.has_value() || quit_; });
        // The job is tested before quit_, so one queued just before destruction is still written.
        if (!job_)
            return;
        Job job = std::move(*job_);
        job_.reset();
        // Released while writing, so Ended need not wait for the disk.
        lock.unlock();
        bool written = false;
        try {
            written = job.picture.Write(job.path);
        } catch (...) {
            // Out of memory, say: the picture counts as not written.
        }
        lock.lock();
        written_ = written;
        ended_ = true;
        changed_.notify_all();
    }
}

}  // namespace orrindale
