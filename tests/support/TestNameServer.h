#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "NameLookup.h"

namespace orrindale::test {

// What a TestNameServer answers for every name.
struct NameAnswer {
    std::vector<std::string> addresses{"127.0.0.1"};  // in the order given
    std::chrono::milliseconds delay{0};               // how long each look-up takes
    bool fails = false;                               // the name does not resolve
};

// A name server of the test's own, standing in for the system's resolver:
// every name has the answer's addresses (127.0.0.1 unless told otherwise),
// after the answer's delay, or fails when the answer says so; but the first
// `hanging` look-ups get no answer until Release (or the server's end), as
// with a name server that has gone quiet. It counts the look-ups. Its state
// is shared with the look-ups, which may outlive it.
class TestNameServer {
public:
    using Answer = NameAnswer;

    explicit TestNameServer(int hanging, Answer answer = {}) : state_(std::make_shared<State>())
    {
        state_->hanging = hanging;
        state_->answer = std::move(answer);
    }
    ~TestNameServer() { Release(); }
    TestNameServer(const TestNameServer&) = delete;
    TestNameServer& operator=(const TestNameServer&) = delete;

    NameResolver Resolver() const
    {
        return [state = state_](const std::string&) {
            std::unique_lock<std::mutex> lock(state->mutex);
            const bool hang = state->started++ < state->hanging;
            const Answer answer = state->answer;
            state->changed.notify_all();
            if (hang) {
                state->changed.wait(lock, [&] { return state->released; });
                throw std::runtime_error("the name server went away");
            }
            lock.unlock();
            std::this_thread::sleep_for(answer.delay);
            if (answer.fails)
                throw std::runtime_error("no such name");
            return answer.addresses;
        };
    }

    // The answer to the look-ups that start from now on.
    void AnswerWith(Answer answer)
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->answer = std::move(answer);
    }

    // Look-ups started so far, answered or not.
    int Started() const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->started;
    }

    // Ends the hanging look-ups with a failure.
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int hanging = 0;
        int started = 0;
        bool released = false;
        Answer answer;
    };
    std::shared_ptr<State> state_;
};

}  // namespace orrindale::test
