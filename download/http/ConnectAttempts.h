#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace orrindale {

// The order in which to try a host's addresses: the order given, but
// alternating between the two families, the family of the first address
// first (as RFC 8305 does it), so that a dead route of one family costs one
// attempt's delay and not one per address of that family.
std::vector<boost::asio::ip::tcp::endpoint> InterleaveByFamily(std::vector<boost::asio::ip::tcp::endpoint> addresses);

// A race of connection attempts to one host's addresses (Happy Eyeballs):
// the first attempt starts at once, the next kAttemptDelay after the last one
// started while the earlier ones still wait, or at once when one fails; the
// first to connect wins and every other is closed. There is no time limit of
// its own: attempts that all hang wait for ever, until CloseAll.
//
// It lives beside the transfer in the caller's io_context, and the caller
// runs that context until Done (and then until Settled, so that the closed
// attempts' handlers are behind it). Everything happens on the thread that
// runs the context; the handlers own the race's state, so the race may go at
// any time.
class ConnectAttempts {
public:
    using tcp = boost::asio::ip::tcp;

    // How long an attempt has to itself before the next address is tried too.
    static constexpr std::chrono::milliseconds kAttemptDelay{250};

    // Addresses in the order to try them (InterleaveByFamily).
    ConnectAttempts(boost::asio::io_context& context, std::vector<tcp::endpoint> addresses);
    // Closes every attempt still open.
    ~ConnectAttempts();
    ConnectAttempts(const ConnectAttempts&) = delete;
    ConnectAttempts& operator=(const ConnectAttempts&) = delete;

    // Starts the first attempt (once).
    void Start();

    // An attempt connected, every address failed, or CloseAll was called.
    bool Done() const noexcept;
    // Done, and no handler of the race is left to run.
    bool Settled() const noexcept;
    // An attempt connected (and CloseAll did not come first).
    bool Connected() const noexcept;

    // Closes every attempt at once, the winner's too, and starts no other:
    // an abort.
    void CloseAll() noexcept;

    // The winner's socket and address, once Connected; taken once.
    tcp::socket TakeWinner();
    tcp::endpoint WinnerAddress() const;

    // Why the last failed attempt failed: what to report when none connected.
    boost::system::error_code LastError() const noexcept;
    // Attempts started so far, in the order they started.
    std::vector<tcp::endpoint> StartedAddresses() const;

    // The race's state, which its handlers share (defined where they are).
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace orrindale
