// The loopback server's socket calls on Windows: Winsock, WSAPoll, sockets
// that never block (as a listening socket's are, so are the connections it
// accepts), and a connected pair of loopback sockets to wake the server.
#include "LoopbackSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orrindale::test {

static_assert(sizeof(SOCKET) <= sizeof(int), "a socket is kept in an int: the Windows build is 32-bit");

namespace {

std::system_error WinsockError(const std::string& what)
{
    return std::system_error(::WSAGetLastError(), std::system_category(), what);
}

// Winsock, started once for the process (and never ended: the servers come
// and go until the process ends).
void StartWinsock()
{
    static const int started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw std::system_error(started, std::system_category(), "WSAStartup");
}

SOCKET Native(int socket)
{
    return static_cast<SOCKET>(static_cast<unsigned int>(socket));
}

int Kept(SOCKET socket)
{
    return static_cast<int>(socket);
}

bool WouldBlock()
{
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

// A TCP socket bound to the numeric IPv4 address at port (0: one the system
// picks, stored in bound), listening when listen holds, never blocking;
// throws on failure.
SOCKET BindAt(const std::string& numeric, std::uint16_t port, bool listen, std::uint16_t& bound)
{
    StartWinsock();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, numeric.c_str(), &address.sin_addr) != 1)
        throw std::invalid_argument("not a numeric IPv4 address: " + numeric);
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        throw WinsockError("socket");
    int length = sizeof address;
    u_long nonBlocking = 1;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (listen && ::listen(socket, SOMAXCONN) != 0) ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
        const auto error = WinsockError((listen ? "listen on " : "bind to ") + numeric);
        ::closesocket(socket);
        throw error;
    }
    bound = ntohs(address.sin_port);
    return socket;
}

SOCKET BindLoopback(bool listen, std::uint16_t& port)
{
    return BindAt("127.0.0.1", 0, listen, port);
}

}  // namespace

Wait WaitFor(int socket, Direction direction, int wake, const std::chrono::nanoseconds* timeout)
{
    int milliseconds = -1;
    if (timeout) {
        // Rounded up, so that a wait that has time left never returns at once.
        const auto rounded = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
        milliseconds = rounded > INT_MAX ? INT_MAX : static_cast<int>(rounded);
    }
    WSAPOLLFD fds[2] = {{Native(wake), POLLRDNORM, 0}, {}};
    ULONG count = 1;
    if (socket >= 0) {
        fds[1] = {Native(socket), static_cast<SHORT>(direction == Direction::Read ? POLLRDNORM : POLLWRNORM), 0};
        count = 2;
    }
    const int n = ::WSAPoll(fds, count, milliseconds);
    if (n < 0 || (fds[0].revents & (POLLRDNORM | POLLHUP | POLLERR)))
        return Wait::Stop;
    return n == 0 ? Wait::Timeout : Wait::Ready;
}

long SendSome(int socket, std::string_view bytes)
{
    const int size = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
    const int n = ::send(Native(socket), bytes.data(), size, 0);
    if (n > 0)
        return n;
    return n == 0 || WouldBlock() ? kWouldBlock : kConnectionGone;
}

long ReceiveSome(int socket, char* buffer, std::size_t size, bool peek)
{
    const int wanted = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int n = ::recv(Native(socket), buffer, wanted, peek ? MSG_PEEK : 0);
    if (n >= 0)
        return n;
    return WouldBlock() ? kWouldBlock : kConnectionGone;
}

int ListenOn(const std::string& address, std::uint16_t port, std::uint16_t& bound)
{
    return Kept(BindAt(address, port, true, bound));
}

int AcceptConnection(int listener)
{
    const SOCKET accepted = ::accept(Native(listener), nullptr, nullptr);
    return accepted == INVALID_SOCKET ? -1 : Kept(accepted);
}

bool ConnectionWaiting(int listener)
{
    WSAPOLLFD backlog{Native(listener), POLLRDNORM, 0};
    return ::WSAPoll(&backlog, 1, 0) != 0;
}

void CloseSocket(int socket, bool reset)
{
    if (reset) {
        const linger abortive{1, 0};
        ::setsockopt(Native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
    }
    ::closesocket(Native(socket));
}

WakeSignal::WakeSignal()
{
    // Windows has no eventfd nor socketpair: a connection over loopback, of
    // which the accepted end is the one waited on.
    std::uint16_t port = 0;
    const SOCKET listener = BindLoopback(true, port);
    const SOCKET writeEnd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    SOCKET readEnd = INVALID_SOCKET;
    if (writeEnd != INVALID_SOCKET &&
        ::connect(writeEnd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        WSAPOLLFD waiting{listener, POLLRDNORM, 0};
        if (::WSAPoll(&waiting, 1, 10000) == 1)
            readEnd = ::accept(listener, nullptr, nullptr);
    }
    const auto error = WinsockError("a loopback connection to wake the server");
    ::closesocket(listener);
    if (readEnd == INVALID_SOCKET) {
        if (writeEnd != INVALID_SOCKET)
            ::closesocket(writeEnd);
        throw error;
    }
    readEnd_ = Kept(readEnd);
    writeEnd_ = Kept(writeEnd);
}

WakeSignal::~WakeSignal()
{
    ::closesocket(Native(readEnd_));
    ::closesocket(Native(writeEnd_));
}

void WakeSignal::Raise()
{
    const char one = 1;
    ::send(Native(writeEnd_), &one, 1, 0);
}

}  // namespace orrindale::test
