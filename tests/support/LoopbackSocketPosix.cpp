// The loopback server's socket calls on POSIX systems: ppoll, non-blocking
// sends and receives (MSG_DONTWAIT), accept4 and an eventfd to wake it.
#include "LoopbackSocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "Loopback.h"
#include "SystemError.h"

namespace orrindale::test {

// The wake socket is polled beside the socket itself, so one call ends on traffic, on a stop or at
// the limit.
Wait WaitFor(int socket, Direction direction, int wake, const std::chrono::nanoseconds* timeout)
{
    timespec limit{};
    if (timeout) {
        const auto ns = timeout->count();
        // ppoll wants whole seconds and the rest apart: 1'500'000'000 ns becomes 1 s and
        // 500'000'000 ns.
        limit = timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    }
    const short events = direction == Direction::Read ? POLLIN : POLLOUT;
    for (;;) {
        // poll skips an entry with a negative descriptor, which leaves a wait on the wake socket
        // alone.
        pollfd fds[2] = {{socket, events, 0}, {wake, POLLIN, 0}};
        const int n = ::ppoll(fds, 2, timeout ? &limit : nullptr, nullptr);
        if (n < 0 && errno == EINTR)
            continue;
        // Tested before the socket's own result, so a stop wins when both are ready. A failed
        // ppoll counts as a stop too.
        if (n < 0 || (fds[1].revents & POLLIN))
            return Wait::Stop;
        // Ready also covers an error or hang-up on the socket; the next send or receive reports
        // it.
        return n == 0 ? Wait::Timeout : Wait::Ready;
    }
}

long SendSome(int socket, std::string_view bytes)
{
    for (;;) {
        const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A count of 0 becomes kWouldBlock, as callers are promised a count above 0.
        if (n >= 0)
            return n == 0 ? kWouldBlock : static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? kWouldBlock : kConnectionGone;
    }
}

long ReceiveSome(int socket, char* buffer, std::size_t size, bool peek)
{
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, size, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
        // Here 0 passes through unchanged: it tells the caller that the peer closed.
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? kWouldBlock : kConnectionGone;
    }
}

int ListenOn(const std::string& address, std::uint16_t port, std::uint16_t& bound)
{
    return BindAt(address, port, SOCK_NONBLOCK, SOMAXCONN, bound);
}

int AcceptConnection(int listener)
{
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool ConnectionWaiting(int listener)
{
    pollfd backlog{listener, POLLIN, 0};
    return ::poll(&backlog, 1, 0) != 0;
}

void CloseSocket(int socket, bool reset)
{
    if (reset) {
        // Lingering on for 0 seconds makes close drop unsent data and send a reset.
        const linger abortive{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    ::close(socket);
}

WakeSignal::WakeSignal()
{
    // One eventfd serves as both ends, so the destructor closes a single descriptor.
    readEnd_ = writeEnd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (readEnd_ < 0)
        throw SystemError("eventfd");
}

WakeSignal::~WakeSignal()
{
    ::close(readEnd_);
}

void WakeSignal::Raise()
{
    // An eventfd takes 8-byte integers. The value adds to its counter, and WaitFor polls without
    // reading it back to zero, so the descriptor stays readable.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(writeEnd_, &one, sizeof one);
}

}  // namespace orrindale::test
