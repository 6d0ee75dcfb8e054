/*
 * Runs a blocking resolver on a detached thread, which leaves its result in a mutex-guarded state
 * and sets done. Wait sleeps on that state until done or giveUp holds.
 */
#include "NameLookup.h"

#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace orrindale {

std::vector<std::string> SystemResolve(const std::string& name)
{
    // The synchronous resolver calls getaddrinfo on this thread; the io_context
    // only satisfies its constructor and starts no thread of its own.
    boost::asio::io_context context;
    boost::asio::ip::tcp::resolver resolver(context);
    std::vector<std::string> addresses;
    for (const auto& entry : resolver.resolve(name, ""))
        addresses.push_back(entry.endpoint().address().to_string());
    return addresses;
}

NameLookup::NameLookup(NameResolver resolver, std::string name) : state_(std::make_shared<State>())
{
    // The thread captures its own reference to the state and nothing of this object, so it may
    // outlive the NameLookup.
    std::thread([state = state_, resolver = std::move(resolver), name = std::move(name)] {
        std::vector<std::string> addresses;
        std::string error;
        try {
            addresses = resolver(name);
            // An empty answer counts as an error, so an empty list from Wait means only that it
            // gave up.
            if (addresses.empty())
                error = "no address for " + name;
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "the look-up of " + name + " failed";
        }
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->addresses = std::move(addresses);
            state->error = std::move(error);
            state->done = true;
        }
        state->changed.notify_all();
    }).detach();
}

std::vector<std::string> NameLookup::Wait(const std::function<bool()>& giveUp)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    // giveUp runs with the mutex held, so it must not call Wake.
    state_->changed.wait(lock, [&] { return state_->done || giveUp(); });
    // A finished look-up wins even when giveUp is true as well.
    if (!state_->done)
        return {};
    if (!state_->error.empty())
        throw std::runtime_error(state_->error);
    return state_->addresses;
}

// Whatever giveUp reads must change before this call, or the waiter sees the old value and sleeps
// on.
void NameLookup::Wake() noexcept
{
    // Taking the lock orders this wake after a waiter's test of giveUp.
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
    }
    state_->changed.notify_all();
}

}  // namespace orrindale
