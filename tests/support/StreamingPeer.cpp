/*
 * Runs an HTTP host for tests on one background thread. The constructor opens the listener and an
 * eventfd before it starts that thread; Serve then accepts one client at a time, and
 * ServeConnection cuts request heads out of the input for the handler. Blocking happens in Wait,
 * which also watches the eventfd, so the destructor's one write ends it.
 */
#include "StreamingPeer.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace orrindale::test {

namespace {

// Waits until fd is ready for events, or the peer is stopping (false).
bool Wait(int fd, short events, int wake)
{
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Stopping wins even when fd is ready too. An error on fd also gives true, and the
        // caller's next send or recv reports it.
        return (fds[1].revents & POLLIN) == 0;
    }
}

}  // namespace

bool StreamingPeer::Sink::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            sent_ += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;  // the client closed or reset the connection
        if (!Wait(fd_, POLLOUT, wake_))
            return false;
    }
    return true;
}

StreamingPeer::StreamingPeer(Handler handler) : handler_(std::move(handler))
{
    listener_ = BindLoopback(SOCK_NONBLOCK, true, port_);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        // Made before close can change errno. The destructor does not run when a constructor
        // throws, so the listener is closed here.
        const auto error = SystemError("eventfd");
        ::close(listener_);
        throw error;
    }
    thread_ = std::thread([this] { Serve(); });
}

StreamingPeer::~StreamingPeer()
{
    const std::uint64_t one = 1;
    // Nothing reads the eventfd, so later waits fail too. The thread uses both descriptors, hence
    // the join before they are closed.
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
    ::close(listener_);
}

void StreamingPeer::Serve()
{
    std::string input;  // capacity kept from one request to the next
    while (Wait(listener_, POLLIN, wake_)) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++connections_;
        input.clear();
        ServeConnection(fd, input);
        ::close(fd);
    }
}

void StreamingPeer::ServeConnection(int fd, std::string& input)
{
    char chunk[4096];
    for (;;) {
        std::size_t end;
        while ((end = input.find("\r\n\r\n")) == std::string::npos) {
            if (!Wait(fd, POLLIN, wake_))
                return;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return;
            input.append(chunk, static_cast<std::size_t>(n));
        }
        ++requests_;
        Sink sink(fd, wake_);
        const After after = handler_(std::string_view(input).substr(0, end + 4), sink);
        // The handler's view points into input, so the head goes only now. Bytes of a following
        // request stay for the next find.
        input.erase(0, end + 4);
        if (after == After::Close)
            return;
    }
}

int AppidOfRequest(std::string_view request)
{
    constexpr std::string_view prefix = "GET /v/gfx/apps/";
    if (request.substr(0, prefix.size()) != prefix)
        return -1;
    int appid = 0;
    std::size_t at = prefix.size();
    // Nine digits at most, so appid fits an int. With 1234567890 the tenth digit is left at `at`,
    // the suffix does not match and the result is -1.
    for (; at < request.size() && request[at] >= '0' && request[at] <= '9' && at < prefix.size() + 9; ++at)
        appid = appid * 10 + (request[at] - '0');
    return at > prefix.size() && request.substr(at, 12) == "/header.jpg " ? appid : -1;
}

}  // namespace orrindale::test
