#pragma once
#include <cstdint>
#include <string>

#include "OwnedFd.h"
#include "SystemError.h"

namespace orrindale::test {

// A TCP socket on 127.0.0.1 at a port the system picks, listening when listen
// holds; flags are added to socket()'s type (SOCK_NONBLOCK, say). Stores the
// port; throws on failure, leaving no descriptor open.
int BindLoopback(int flags, bool listen, std::uint16_t& port);

// The same at a numeric address of either family (an IPv6 socket takes IPv6
// alone), at port, or one the system picks when port is 0; listening with
// backlog when it is not negative.
int BindAt(const std::string& address, std::uint16_t port, int flags, int backlog, std::uint16_t& bound);

// Whether this system has the loopback address ::1 (a container may have
// IPv6 turned off).
bool HasIpv6Loopback();

// A dead address without privileges: a socket listening at address and port
// whose accept queue is full, so that the system drops every SYN that reaches
// it, as a route that leads nowhere does. A connection to it waits until the
// client gives up (the kernel's SYN retries: about two minutes).
class DeadAddress {
public:
    DeadAddress(const std::string& address, std::uint16_t port);
    std::uint16_t Port() const { return port_; }

private:
    std::uint16_t port_ = 0;
    OwnedFd listener_;
    OwnedFd queued_;  // the one connection the queue holds
};

}  // namespace orrindale::test

namespace orrindale::test {

// How many of this network namespace's TCP sockets wait for the answer to
// their SYN (SYN_SENT) to port, of either family: the attempts a client has
// in flight there.
int ConnectsInFlightTo(std::uint16_t port);

}  // namespace orrindale::test
