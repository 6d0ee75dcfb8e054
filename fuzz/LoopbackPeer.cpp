#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace orrindale::fuzz {

namespace {

// How long the peer waits for a client to connect and send its request. Only
// a client that never comes makes it run out; Finish cuts it short.
constexpr int kConnectWaitMs = 5000;
// How long the peer waits for the next request once it has answered. A client
// that is still waiting for more of the answer (an unfinished body, a head
// without its empty line) never sends one; closing the connection ends its
// wait. The peer closes sooner when it sees the client blocked waiting for data.
constexpr auto kStuckWait = std::chrono::milliseconds(10);
constexpr timespec kStuckPoll{0, 250'000};
// The pause between two pieces of one answer.
constexpr auto kPiecePause = std::chrono::microseconds(100);

std::runtime_error SystemError(const char* what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

void LoopbackPeer::Fd::Reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

LoopbackPeer::LoopbackPeer()
{
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener_.Get() < 0)
        throw SystemError("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        throw SystemError("bind");
    if (::listen(listener_.Get(), SOMAXCONN) < 0)
        throw SystemError("listen");
    socklen_t length = sizeof address;
    if (::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) < 0)
        throw SystemError("getsockname");
    port_ = ntohs(address.sin_port);

    wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake_.Get() < 0)
        throw SystemError("eventfd");

    thread_ = std::thread([this] { Serve(); });
}

LoopbackPeer::~LoopbackPeer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.Get(), &one, sizeof one);
    changed_.notify_all();
    thread_.join();
}

void LoopbackPeer::Play(std::vector<Response> responses, int client)
{
    std::lock_guard lock(mutex_);
    script_ = std::move(responses);
    client_ = client;
    written_ = 0;
    pending_ = true;
    playing_ = true;
    changed_.notify_all();
}

void LoopbackPeer::AwaitWritten(std::size_t count)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this, count] { return written_ >= count || !playing_; });
}

void LoopbackPeer::MarkWritten()
{
    std::lock_guard lock(mutex_);
    ++written_;
    changed_.notify_all();
}

int LoopbackPeer::Finish()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.Get(), &one, sizeof one);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !playing_; });
    // The exchange is over and nothing polls the eventfd: clear it for the next.
    std::uint64_t count;
    [[maybe_unused]] const auto read = ::read(wake_.Get(), &count, sizeof count);
    return requestsRead_;
}

void LoopbackPeer::Serve()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || pending_; });
        if (stopping_)
            return;
        pending_ = false;
        const std::vector<Response> script = std::move(script_);
        lock.unlock();
        const int requests = Exchange(script);
        lock.lock();
        requestsRead_ = requests;
        playing_ = false;
        changed_.notify_all();
    }
}

int LoopbackPeer::Exchange(const std::vector<Response>& responses)
{
    Fd connection;
    std::string input;
    bool answered = false;  // the connection carries an answer the client may still be reading
    int requests = 0;
    for (const Response& response : responses) {
        if (!AwaitRequest(connection, input, answered))
            break;
        ++requests;
        std::size_t at = 0;
        for (std::size_t i = 0; i <= response.breaks.size(); ++i) {
            const std::size_t end = i < response.breaks.size() ? response.breaks[i] : response.bytes.size();
            if (i > 0)
                std::this_thread::sleep_for(kPiecePause);
            if (!SendAll(connection, response.bytes.data() + at, end - at)) {
                connection.Reset();  // the client gave up on this answer
                break;
            }
            at = end;
        }
        answered = connection.Get() >= 0;
        MarkWritten();
    }
    // The end of the last answer: a body read up to the close ends here.
    connection.Reset();
    DropWaitingConnections();
    return requests;
}

bool LoopbackPeer::AwaitRequest(Fd& connection, std::string& input, bool& answered)
{
    char chunk[4096];
    const auto giveUpAt = std::chrono::steady_clock::now() + kStuckWait;
    int idleSamples = 0;
    for (;;) {
        const std::size_t end = input.find("\r\n\r\n");
        if (end != std::string::npos) {
            input.erase(0, end + 4);
            return true;
        }
        const bool waitingForMore = connection.Get() >= 0 && answered;
        // Asked before looking at the sockets: a client blocked in its wait
        // had sent whatever it was going to send by then.
        const bool clientIdle = waitingForMore && ClientWaitsForData();
        pollfd fds[3] = {{wake_.Get(), POLLIN, 0}, {connection.Get(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
        const timespec connectWait{kConnectWaitMs / 1000, 0};
        const int n = ::ppoll(fds, 3, waitingForMore ? &kStuckPoll : &connectWait, nullptr);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[0].revents & POLLIN))
            return false;
        if (n == 0) {
            if (!waitingForMore)
                return false;
            idleSamples = clientIdle ? idleSamples + 1 : 0;
            if (idleSamples < 2 && std::chrono::steady_clock::now() < giveUpAt)
                continue;
            connection.Reset();
            input.clear();
            answered = false;
            continue;
        }
        if (fds[1].revents != 0) {
            const ssize_t r = ::recv(connection.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (r > 0) {
                input.append(chunk, static_cast<std::size_t>(r));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                connection.Reset();  // the client left this connection
                input.clear();
                answered = false;
            }
            continue;
        }
        if (fds[2].revents & POLLIN) {
            const int fd = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                connection.Reset(fd);  // the client moved to a new connection
                input.clear();
                answered = false;
            }
        }
    }
}

// True when the client's thread sits in epoll_wait, the only place where its
// HTTP client waits for the host (a thread waiting on a lock sits in futex).
bool LoopbackPeer::ClientWaitsForData() const
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", client_);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    const long call = std::strtol(text, nullptr, 10);
#ifdef SYS_epoll_wait  // not on every architecture
    if (call == SYS_epoll_wait)
        return true;
#endif
#ifdef SYS_epoll_pwait2
    if (call == SYS_epoll_pwait2)
        return true;
#endif
    return call == SYS_epoll_pwait;
}

bool LoopbackPeer::SendAll(Fd& connection, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(connection.Get(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        // The client is not reading: wait for room, or for Finish.
        pollfd fds[2] = {{wake_.Get(), POLLIN, 0}, {connection.Get(), POLLOUT, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[0].revents & POLLIN)
            return false;
    }
    return true;
}

void LoopbackPeer::DropWaitingConnections()
{
    for (;;) {
        const int fd = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        ::close(fd);
    }
}

}  // namespace orrindale::fuzz
