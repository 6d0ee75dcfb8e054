#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "HandOver.h"
#include "WindowThread.h"

namespace orrindale::test {

// The hand-over's receiver in a shell of the test's own: the test's thread is
// the window's thread, and it carries out the takes queued for it, and the
// follow-ups when due, only while it spins (SpinUntil). Its end closes the
// receiver's way in, then drops unread what is still queued, as a window's
// end does.
class TestHandOverReceiver final : public WindowThread {
public:
    explicit TestHandOverReceiver(WindowOperations& window) : receiver_(std::in_place, window, *this) {}
    ~TestHandOverReceiver()
    {
        receiver_.reset();
        std::deque<std::unique_ptr<HandOverTake>> dropped;
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(queued_);
    }
    TestHandOverReceiver(const TestHandOverReceiver&) = delete;
    TestHandOverReceiver& operator=(const TestHandOverReceiver&) = delete;

    HandOverReceiver& Receiver() noexcept { return *receiver_; }
    std::shared_ptr<HandOverChannel> Channel() const { return receiver_->Channel(); }
    void MirrorFolder(std::string text) { receiver_->MirrorFolder(std::move(text)); }

    void Wake(std::unique_ptr<HandOverTake> take) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(std::move(take));
    }
    void StartFollowUps(std::chrono::milliseconds interval) override
    {
        if (followUpInterval_ != std::chrono::milliseconds{})
            return;
        followUpInterval_ = interval;
        nextFollowUp_ = std::chrono::steady_clock::now() + interval;
    }
    void StopFollowUps() override { followUpInterval_ = {}; }

    // Carries out what is queued, then the follow-up if it is due.
    void ProcessEvents()
    {
        std::deque<std::unique_ptr<HandOverTake>> taken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken.swap(queued_);
        }
        for (std::unique_ptr<HandOverTake>& take : taken)
            receiver_->Take(*take);
        const auto now = std::chrono::steady_clock::now();
        if (followUpInterval_ != std::chrono::milliseconds{} && now >= nextFollowUp_) {
            nextFollowUp_ = now + followUpInterval_;
            receiver_->FollowUp();
        }
    }

private:
    std::mutex mutex_;  // guards queued_, which runs fill from their threads
    std::deque<std::unique_ptr<HandOverTake>> queued_;
    std::chrono::milliseconds followUpInterval_{};  // zero while no follow-ups are due
    std::chrono::steady_clock::time_point nextFollowUp_;
    std::optional<HandOverReceiver> receiver_;
};

// Carries out the window's events (those of receiver, unless it is gone)
// until done() holds, at most limit; true when it holds.
inline bool SpinUntil(TestHandOverReceiver* receiver, const std::function<bool()>& done,
                      std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (receiver)
            receiver->ProcessEvents();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace orrindale::test
