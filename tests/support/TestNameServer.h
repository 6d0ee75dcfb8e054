#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "NameLookup.h"

namespace orrindale::test {

// A name server of the test's own: every name is 127.0.0.1, but the first
// `hanging` look-ups get no answer until Release (or the server's end), as
// with a name server that has gone quiet. Its state is shared with the
// look-ups, which may outlive it.
class TestNameServer {
public:
    explicit TestNameServer(int hanging) : state_(std::make_shared<State>()) { state_->hanging = hanging; }
    ~TestNameServer() { Release(); }
    TestNameServer(const TestNameServer&) = delete;
    TestNameServer& operator=(const TestNameServer&) = delete;

    NameResolver Resolver() const
    {
        return [state = state_](const std::string&) {
            std::unique_lock<std::mutex> lock(state->mutex);
            const bool hang = state->started++ < state->hanging;
            state->changed.notify_all();
            if (hang) {
                state->changed.wait(lock, [&] { return state->released; });
                throw std::runtime_error("the name server went away");
            }
            return std::vector<std::string>{"127.0.0.1"};
        };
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
    };
    std::shared_ptr<State> state_;
};

}  // namespace orrindale::test
