#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orrindale {

// Turns a host name into numeric addresses (as text). It may block for as long
// as the name server takes, or for ever; it runs on a thread of its own.
using NameResolver = std::function<std::vector<std::string>(const std::string& name)>;

// The system's resolver (getaddrinfo). Throws std::system_error when the name
// does not resolve.
std::vector<std::string> SystemResolve(const std::string& name);

// One look-up of a host name that its caller can walk away from. The system's
// resolver cannot be interrupted, so the look-up runs on a detached thread of
// its own: a Stop, the next run or the program's end never waits for a name
// server that does not answer. An abandoned look-up ends on its own later; all
// it touches is its shared state.
class NameLookup {
public:
    // Starts looking name up with resolver. Throws std::system_error when no
    // thread can be had.
    NameLookup(NameResolver resolver, std::string name);

    // Blocks until the look-up is done or giveUp() is true; giveUp is tested
    // again after each Wake. The addresses found, or empty when given up.
    // Throws std::runtime_error with the resolver's reason when it failed.
    std::vector<std::string> Wait(const std::function<bool()>& giveUp);

    // From any thread: makes Wait test giveUp again.
    void Wake() noexcept;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        std::vector<std::string> addresses;
        std::string error;
    };
    std::shared_ptr<State> state_;
};

}  // namespace orrindale
