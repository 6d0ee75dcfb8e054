/*
 * Keeps a look-up's addresses with the time they were taken, and moves the last one that connected
 * to the front, again after each new answer.
 */
#include "KeptAddresses.h"

#include <algorithm>
#include <utility>

namespace orrindale {

bool KeptAddresses::FreshAt(Clock::time_point now) const noexcept
{
    return !addresses_.empty() && now >= lookedUp_ && now - lookedUp_ < kKeptFor;
}

void KeptAddresses::Store(std::vector<Address> addresses, Clock::time_point now)
{
    addresses_ = std::move(addresses);
    lookedUp_ = now;
    if (hasLastGood_)
        Connected(lastGood_);
}

void KeptAddresses::Connected(const Address& address)
{
    lastGood_ = address;
    hasLastGood_ = true;
    const auto found = std::find(addresses_.begin(), addresses_.end(), address);
    // Only the part up to the match turns, so A B C D with C found becomes C A B D.
    if (found != addresses_.end())
        std::rotate(addresses_.begin(), found, found + 1);
}

void KeptAddresses::Forget() noexcept
{
    addresses_.clear();
    hasLastGood_ = false;
}

}  // namespace orrindale
