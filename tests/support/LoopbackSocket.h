#pragma once
// The socket calls of the loopback server (LoopbackServer.cpp), the same on
// each system: POSIX sockets (LoopbackSocketPosix.cpp) and Winsock
// (LoopbackSocketWindows.cpp). A socket is an int on both: a file
// descriptor, or a Winsock handle, which fits one in the 32-bit Windows
// build. Every call that could block takes the wake socket too, which the
// server makes readable for good when it stops.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orrindale::test {

enum class Wait { Ready, Stop, Timeout };
enum class Direction { Read, Write };

// Waits until socket is ready in the direction given (a negative socket is
// left out), the wake socket is readable (Stop), or timeout runs out (when
// given).
Wait WaitFor(int socket, Direction direction, int wake, const std::chrono::nanoseconds* timeout = nullptr);

// What a call that never blocks found, beside a count of bytes.
inline constexpr long kWouldBlock = -1;
inline constexpr long kConnectionGone = -2;  // closed or reset by the peer, or failed

// Sends what of bytes goes at once: the count (above 0), kWouldBlock or
// kConnectionGone. Never raises SIGPIPE.
long SendSome(int socket, std::string_view bytes);
// Receives up to size bytes at once (leaving them to be read again with
// peek): the count, 0 once the peer closed, kWouldBlock or kConnectionGone.
long ReceiveSome(int socket, char* buffer, std::size_t size, bool peek = false);

// A TCP socket listening at the numeric address and port (0: one the system
// picks, stored in bound), which never blocks, nor do the connections
// accepted from it; throws on failure.
int ListenOn(const std::string& address, std::uint16_t port, std::uint16_t& bound);
// A connection waiting on listener, or -1.
int AcceptConnection(int listener);
// True when a connection waits on listener to be accepted.
bool ConnectionWaiting(int listener);
// Closes socket; with reset, with a TCP reset (SO_LINGER 0).
void CloseSocket(int socket, bool reset = false);

// A socket closed when it goes out of scope.
class OwnedSocket {
public:
    explicit OwnedSocket(int socket = -1) : socket_(socket) {}
    ~OwnedSocket() { Reset(); }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;

    int Get() const { return socket_; }
    void Reset(int socket = -1)
    {
        if (socket_ >= 0)
            CloseSocket(socket_);
        socket_ = socket;
    }

private:
    int socket_;
};

// What wakes every wait of the server for good: a socket that becomes
// readable once Raise is called, and stays so.
class WakeSignal {
public:
    WakeSignal();  // throws on failure
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    int Get() const { return readEnd_; }
    void Raise();

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;  // the same as readEnd_ where one object serves both (an eventfd)
};

}  // namespace orrindale::test
