#pragma once
// A run's side of the hand-over on a thread of its own, as a worker has it,
// for the tests of each shell's receiver and of the hand-over itself.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "Failures.h"
#include "HandOver.h"

namespace orrindale::test {

class HandOverRun {
public:
    // Runs body against a hand-over through channel, with mailbox as the run's.
    HandOverRun(std::shared_ptr<HandOverChannel> channel, std::shared_ptr<RunMailbox> mailbox,
                std::function<void(HandOver&)> body)
        : mailbox_(mailbox),
          thread_([this, channel = std::move(channel), mailbox = std::move(mailbox), body = std::move(body)] {
              try {
                  HandOver handOver(channel, mailbox);
                  body(handOver);
              } catch (...) {
                  failure_ = std::current_exception();
              }
              done_ = true;
          })
    {}
    // A run that a test left waiting is stopped, so the test ends either way.
    ~HandOverRun()
    {
        mailbox_->RequestStop();
        thread_.join();
    }
    HandOverRun(const HandOverRun&) = delete;
    HandOverRun& operator=(const HandOverRun&) = delete;

    bool Done() const { return done_; }
    // What ended the run, once Done.
    std::exception_ptr Failure() const { return failure_; }
    // Whether the run, once Done, ended with RunStopped.
    bool EndedWithRunStopped() const
    {
        try {
            if (failure_)
                std::rethrow_exception(failure_);
        } catch (const RunStopped&) {
            return true;
        } catch (...) {
        }
        return false;
    }

private:
    std::shared_ptr<RunMailbox> mailbox_;
    std::exception_ptr failure_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace orrindale::test
