#pragma once
#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <vector>

namespace orrindale {

// The host name's addresses from its last look-up, kept for kKeptFor so that
// the connections of a run, and the runs after it, do not each wait for the
// name server; the address that connected last goes first. The client owns
// one; it is used only on the thread of the run that holds the client.
class KeptAddresses {
public:
    using Clock = std::chrono::steady_clock;
    using Address = boost::asio::ip::address;

    // How long a look-up's answer is kept (as curl keeps one by default).
    static constexpr std::chrono::seconds kKeptFor{60};

    // Whether the kept addresses may still be used at now.
    bool FreshAt(Clock::time_point now) const noexcept;

    // The addresses to try, in order: the one that connected last first,
    // then the others in the order of the look-up.
    const std::vector<Address>& Addresses() const noexcept { return addresses_; }

    // A look-up's answer, taken at now. The address that connected last
    // stays first when the answer still holds it.
    void Store(std::vector<Address> addresses, Clock::time_point now);

    // The address that a connection was made to goes first from now on.
    void Connected(const Address& address);

    // Keeps nothing, not even which address connected last: the next
    // connection looks the name up again.
    void Forget() noexcept;

private:
    std::vector<Address> addresses_;
    Clock::time_point lookedUp_{};
    Address lastGood_{};
    bool hasLastGood_ = false;
};

}  // namespace orrindale
