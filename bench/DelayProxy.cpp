#include "DelayProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <stdexcept>
#include <string>
#include <system_error>

#include "SystemError.h"

namespace orrindale::bench {

namespace {

using Clock = std::chrono::steady_clock;

using test::SystemError;

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void NoDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

timespec ToTimespec(Clock::duration d)
{
    if (d < Clock::duration::zero())
        d = Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// Hands on what arrives at from to to, each piece oneWay after it arrived,
// then the close. True once the close is handed on, false when a side is gone.
bool Pump(int from, int to, std::chrono::microseconds oneWay)
{
    // Wake-ups on time: the default slack of 50 us would be a third of the
    // spread we want to see.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    struct Piece {
        Clock::time_point due;
        std::string data;
    };
    std::deque<Piece> queue;
    bool ended = false;
    char buffer[64 * 1024];
    for (;;) {
        Clock::time_point now = Clock::now();
        while (!queue.empty() && queue.front().due <= now) {
            if (!WriteAll(to, queue.front().data))
                return false;
            queue.pop_front();
            now = Clock::now();
        }
        if (ended && queue.empty()) {
            ::shutdown(to, SHUT_WR);
            return true;
        }
        const timespec wait = queue.empty() ? timespec{} : ToTimespec(queue.front().due - now);
        if (ended) {
            ::clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, nullptr);
            continue;
        }
        pollfd watched{from, POLLIN, 0};
        const int ready = ::ppoll(&watched, 1, queue.empty() ? nullptr : &wait, nullptr);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            continue;
        }
        queue.push_back({Clock::now() + oneWay, std::string(buffer, static_cast<std::size_t>(n))});
    }
}

}  // namespace

// One proxied connection: the client's socket, the upstream one, and a pump
// each way.
struct DelayProxy::Link {
    int client = -1;
    int server = -1;
    std::atomic<int> running{2};
    std::thread up;
    std::thread down;

    ~Link()
    {
        Shut();
        if (up.joinable())
            up.join();
        if (down.joinable())
            down.join();
        ::close(client);
        ::close(server);
    }

    void Shut() const
    {
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
    }
};

DelayProxy::DelayProxy(std::uint16_t upstream, std::chrono::microseconds oneWay) : upstream_(upstream), oneWay_(oneWay)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        throw SystemError("socket");
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::system_error error = SystemError("listen");
        ::close(listener_);
        throw error;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread(&DelayProxy::Accept, this);
}

DelayProxy::~DelayProxy()
{
    ending_.store(true);
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    acceptor_.join();
    ::close(listener_);
    std::lock_guard<std::mutex> lock(linksMutex_);
    links_.clear();
}

void DelayProxy::Accept()
{
    while (!ending_.load()) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(upstream_);
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        NoDelay(client);
        NoDelay(server);

        std::lock_guard<std::mutex> lock(linksMutex_);
        // Connections both of whose pumps have ended go first: curl alone
        // would leave thousands.
        std::erase_if(links_, [](const std::unique_ptr<Link>& link) { return link->running.load() == 0; });
        auto link = std::make_unique<Link>();
        link->client = client;
        link->server = server;
        Link& l = *link;
        const auto pump = [&l, oneWay = oneWay_](int from, int to) {
            // A side gone: the other pump ends too.
            if (!Pump(from, to, oneWay))
                l.Shut();
            --l.running;
        };
        l.up = std::thread(pump, client, server);
        l.down = std::thread(pump, server, client);
        links_.push_back(std::move(link));
    }
}

}  // namespace orrindale::bench
