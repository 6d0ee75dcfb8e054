/*
 * Opens TCP sockets for tests at a numeric address, makes an address where further connections
 * hang, and counts connection attempts still unanswered. Binding goes through BindAt, which turns
 * the text into a socket address, creates and binds the socket, listens if asked, and reports the
 * port really taken. DeadAddress builds on it by filling the listener's queue with a connection of
 * its own. ConnectsInFlightTo opens no socket: it reads the kernel's tables.
 */
#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace orrindale::test {

namespace {

// address and port as a socket address of their family; false when address
// is not numeric.
bool SocketAddress(const std::string& address, std::uint16_t port, sockaddr_storage& out, socklen_t& length)
{
    // Zeroed so that the fields not set below, such as the IPv6 scope id, are 0.
    std::memset(&out, 0, sizeof out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
        return true;
    }
    if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
        return true;
    }
    return false;
}

}  // namespace

int BindLoopback(int flags, bool listen, std::uint16_t& port)
{
    // A backlog of -1 keeps BindAt from listening; 0 would still listen, with the shortest queue.
    return BindAt("127.0.0.1", 0, flags, listen ? SOMAXCONN : -1, port);
}

int BindAt(const std::string& address, std::uint16_t port, int flags, int backlog, std::uint16_t& bound)
{
    sockaddr_storage where{};
    socklen_t length = 0;
    if (!SocketAddress(address, port, where, length))
        throw std::invalid_argument("not a numeric address: " + address);
    const int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0)
        throw SystemError("socket");
    // Without this, a socket bound to :: could take the port for IPv4 too, depending on a system
    // setting.
    const int one = 1;
    if (where.ss_family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // getsockname comes after bind, because a requested port of 0 only becomes a real number
    // there.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), length) < 0 ||
        (backlog >= 0 && ::listen(fd, backlog) < 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) < 0) {
        // Built before close, which may change the errno that the message is made from.
        const auto error = SystemError((backlog >= 0 ? "listen on " : "bind to ") + address);
        ::close(fd);
        throw error;
    }
    bound = ntohs(where.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
    return fd;
}

bool HasIpv6Loopback()
{
    try {
        std::uint16_t port;
        ::close(BindAt("::1", 0, 0, -1, port));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

DeadAddress::DeadAddress(const std::string& address, std::uint16_t port)
{
    // A backlog of 0 holds one connection; every SYN after it is dropped.
    listener_.Reset(BindAt(address, port, 0, 0, port_));
    sockaddr_storage where{};
    socklen_t length = 0;
    // Uses port_, the port really bound, since port may be 0. The address parsed in BindAt
    // already, so the result needs no check.
    SocketAddress(address, port_, where, length);
    queued_.Reset(::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The kernel completes the handshake without accept being called, so this blocking connect
    // returns and its connection stays in the queue.
    if (queued_.Get() < 0 || ::connect(queued_.Get(), reinterpret_cast<const sockaddr*>(&where), length) < 0)
        throw SystemError("connect to fill the accept queue of " + address);
}

}  // namespace orrindale::test

namespace orrindale::test {

int ConnectsInFlightTo(std::uint16_t port)
{
    // Each line of /proc/net/tcp{,6}: "sl local rem st ...", rem as
    // <hex address>:<hex port>, st 02 for SYN_SENT.
    int count = 0;
    // A table that can't be opened yields no lines and adds nothing to the count.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = remote.rfind(':');
            // The port is in hex: a remote of 0100007F:1F90 gives 1F90, which is port 8080.
            if (state == "02" && colon != std::string::npos &&
                std::stoul(remote.substr(colon + 1), nullptr, 16) == port)
                ++count;
        }
    }
    return count;
}

}  // namespace orrindale::test
