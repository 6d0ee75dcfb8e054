#include "ConnectAttempts.h"

#include <boost/asio/steady_timer.hpp>

#include <optional>
#include <stdexcept>
#include <utility>

namespace orrindale {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

std::vector<tcp::endpoint> InterleaveByFamily(std::vector<tcp::endpoint> addresses)
{
    if (addresses.empty())
        return addresses;
    const bool firstIsV6 = addresses.front().address().is_v6();
    std::vector<tcp::endpoint> first;
    std::vector<tcp::endpoint> second;
    for (tcp::endpoint& address : addresses)
        (address.address().is_v6() == firstIsV6 ? first : second).push_back(std::move(address));
    std::vector<tcp::endpoint> order;
    order.reserve(first.size() + second.size());
    for (std::size_t i = 0; i < first.size() || i < second.size(); ++i) {
        if (i < first.size())
            order.push_back(first[i]);
        if (i < second.size())
            order.push_back(second[i]);
    }
    return order;
}

// The race's state, shared by its handlers: one of them may run after the
// ConnectAttempts that started it has gone (it then finds everything closed).
struct ConnectAttempts::State {
    State(net::io_context& context, std::vector<tcp::endpoint> order)
        : context(context), addresses(std::move(order)), timer(context)
    {
        // Never reallocated: a socket with a connect in flight stays where it is.
        sockets.reserve(addresses.size());
    }

    net::io_context& context;
    const std::vector<tcp::endpoint> addresses;
    std::vector<tcp::socket> sockets;  // sockets[i] tries addresses[i]
    net::steady_timer timer;           // when the next attempt starts unless one fails first
    unsigned timerGeneration = 0;      // a wait armed before the last start is stale
    std::size_t inFlight = 0;          // connects whose handler has not run
    std::size_t timerWaits = 0;        // timer waits whose handler has not run
    std::vector<std::size_t> begun;    // the attempts whose connect went out, in order
    bool started = false;
    bool done = false;
    std::optional<std::size_t> winner;
    error_code lastError;

    void CloseAllBut(std::optional<std::size_t> keep) noexcept
    {
        error_code ignored;
        for (std::size_t i = 0; i < sockets.size(); ++i)
            if (i != keep)
                sockets[i].close(ignored);
        timer.cancel();
    }

    void Finish() noexcept
    {
        done = true;
        CloseAllBut(winner);
    }
};

namespace {

using RaceState = ConnectAttempts::State;

void StartNextAttempt(const std::shared_ptr<RaceState>& state);

void ArmAttemptTimer(const std::shared_ptr<RaceState>& state)
{
    if (state->sockets.size() >= state->addresses.size())
        return;  // no address left to start
    const unsigned generation = ++state->timerGeneration;
    state->timer.expires_after(ConnectAttempts::kAttemptDelay);
    ++state->timerWaits;
    state->timer.async_wait([state, generation](error_code ec) {
        --state->timerWaits;
        if (!ec && !state->done && generation == state->timerGeneration)
            StartNextAttempt(state);
    });
}

void AttemptFinished(const std::shared_ptr<RaceState>& state, std::size_t index, error_code ec)
{
    --state->inFlight;
    error_code ignored;
    if (state->done) {
        // Lost the race, or closed by an abort.
        if (state->winner != index)
            state->sockets[index].close(ignored);
        return;
    }
    if (!ec) {
        state->winner = index;
        state->Finish();
        return;
    }
    state->lastError = ec;
    state->sockets[index].close(ignored);
    StartNextAttempt(state);  // a failure hands over to the next address at once
}

void StartNextAttempt(const std::shared_ptr<RaceState>& state)
{
    while (!state->done && state->sockets.size() < state->addresses.size()) {
        const std::size_t index = state->sockets.size();
        tcp::socket& socket = state->sockets.emplace_back(state->context);
        error_code ec;
        socket.open(state->addresses[index].protocol(), ec);
        if (ec) {
            state->lastError = ec;  // a family this system lacks: on to the next address
            continue;
        }
        ++state->inFlight;
        state->begun.push_back(index);
        socket.async_connect(state->addresses[index],
                             [state, index](error_code result) { AttemptFinished(state, index, result); });
        ArmAttemptTimer(state);
        return;
    }
    if (!state->done && state->inFlight == 0)
        state->Finish();  // every address failed
}

}  // namespace

ConnectAttempts::ConnectAttempts(net::io_context& context, std::vector<tcp::endpoint> addresses)
    : state_(std::make_shared<State>(context, std::move(addresses)))
{
    if (state_->addresses.empty())
        state_->lastError = net::error::host_not_found;
}

ConnectAttempts::~ConnectAttempts()
{
    state_->done = true;
    state_->CloseAllBut(std::nullopt);
}

void ConnectAttempts::Start()
{
    if (state_->started)
        return;
    state_->started = true;
    StartNextAttempt(state_);
}

bool ConnectAttempts::Done() const noexcept
{
    return state_->done;
}

bool ConnectAttempts::Settled() const noexcept
{
    return state_->done && state_->inFlight == 0 && state_->timerWaits == 0;
}

bool ConnectAttempts::Connected() const noexcept
{
    return state_->winner.has_value();
}

void ConnectAttempts::CloseAll() noexcept
{
    state_->winner.reset();
    state_->lastError = net::error::operation_aborted;
    state_->done = true;
    state_->CloseAllBut(std::nullopt);
}

tcp::socket ConnectAttempts::TakeWinner()
{
    if (!state_->winner)
        throw std::logic_error("no attempt connected");
    return std::move(state_->sockets[*state_->winner]);
}

tcp::endpoint ConnectAttempts::WinnerAddress() const
{
    if (!state_->winner)
        throw std::logic_error("no attempt connected");
    return state_->addresses[*state_->winner];
}

error_code ConnectAttempts::LastError() const noexcept
{
    return state_->lastError;
}

std::vector<tcp::endpoint> ConnectAttempts::StartedAddresses() const
{
    std::vector<tcp::endpoint> started;
    for (const std::size_t index : state_->begun)
        started.push_back(state_->addresses[index]);
    return started;
}

}  // namespace orrindale
