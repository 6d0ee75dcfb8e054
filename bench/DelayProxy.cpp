#include "DelayProxy.h"

#include "ServerCores.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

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

// Without this, Nagle's algorithm could hold back small pieces and add waiting beyond oneWay.
void NoDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, so the loop goes on from done. MSG_NOSIGNAL turns a
        // write to a closed peer into an error return, where SIGPIPE would end the whole process
        // by default.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Negative durations become zero, since the kernel rejects a negative timespec. For example,
// 1,500,000,000 ns gives 1 s and 500,000,000 ns.
timespec ToTimespec(Clock::duration d)
{
    if (d < Clock::duration::zero())
        d = Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

// The client's turnaround as the proxy sees it: from handing on the last
// byte of an answer to the arrival of the next request's first byte. Kept
// only when ORRINDALE_BENCH_TURNAROUND is set, and printed to the standard
// error once the connection has ended, after an answer of a picture (over 10 KB)
// and after a short one apart. Outside the unnamed namespace, since
// DelayProxy::Link holds one.
class Turnaround {
public:
    static bool Wanted()
    {
        static const bool wanted = std::getenv("ORRINDALE_BENCH_TURNAROUND") != nullptr;
        return wanted;
    }

    // Down: bytes handed on to the client.
    void HandedOn(std::size_t bytes)
    {
        const std::int64_t now = Now();
        std::lock_guard<std::mutex> lock(mutex_);
        lastAnswerByte_ = now;
        answerBytes_ += bytes;
    }

    // Up: bytes of the client arrived.
    void Arrived()
    {
        const std::int64_t now = Now();
        std::lock_guard<std::mutex> lock(mutex_);
        if (answerBytes_ == 0)
            return;  // more of the same request, or the first
        (answerBytes_ > 10 * 1024 ? afterPicture_ : afterShort_).push_back(now - lastAnswerByte_);
        answerBytes_ = 0;
    }

    void Print()
    {
        if (afterPicture_.size() + afterShort_.size() < 10)
            return;
        std::fprintf(stderr, "proxy turnaround (us): after a picture %s; after a short answer %s\n",
                     Summary(afterPicture_).c_str(), Summary(afterShort_).c_str());
    }

private:
    static std::int64_t Now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    }

    static std::string Summary(std::vector<std::int64_t>& ns)
    {
        if (ns.empty())
            return "none";
        std::sort(ns.begin(), ns.end());
        const auto at = [&](double q) {
            return static_cast<double>(ns[static_cast<std::size_t>(q * (ns.size() - 1))]) / 1000;
        };
        double sum = 0;
        for (const std::int64_t v : ns)
            sum += static_cast<double>(v);
        char text[160];
        std::snprintf(text, sizeof text, "median %.1f, mean %.1f, p10 %.1f, p90 %.1f, n %zu", at(0.5),
                      sum / static_cast<double>(ns.size()) / 1000, at(0.1), at(0.9), ns.size());
        return text;
    }

    std::mutex mutex_;
    std::int64_t lastAnswerByte_ = 0;
    std::size_t answerBytes_ = 0;
    std::vector<std::int64_t> afterPicture_;
    std::vector<std::int64_t> afterShort_;
};

namespace {

// Hands on what arrives at from to to, each piece oneWay after it arrived,
// then the close. True once the close is handed on, false when a side is gone.
// turnaround, when given, hears of each piece, upstream (up) or down.
bool Pump(int from, int to, std::chrono::microseconds oneWay, Turnaround* turnaround = nullptr, bool up = false)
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
            if (turnaround && !up)
                turnaround->HandedOn(queue.front().data.size());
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
        if (turnaround && up)
            turnaround->Arrived();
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
    std::unique_ptr<Turnaround> turnaround = Turnaround::Wanted() ? std::make_unique<Turnaround>() : nullptr;
    std::thread up;
    std::thread down;

    ~Link()
    {
        // Wakes pumps blocked on a socket; without it the joins could wait for as long as the
        // peers stay connected.
        Shut();
        if (up.joinable())
            up.join();
        if (down.joinable())
            down.join();
        ::close(client);
        ::close(server);
    }

    // Shuts without closing, so the descriptor numbers stay valid for a pump still using them.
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
    // The proxy's threads, which the acceptor starts, stay on the server's cores.
    const ServerCores serverCores;
    acceptor_ = std::thread(&DelayProxy::Accept, this);
}

DelayProxy::~DelayProxy()
{
    ending_.store(true);
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    // Once joined, the accept thread can neither use the listener nor add links, so closing and
    // clearing can follow.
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
        const auto pump = [&l, oneWay = oneWay_](int from, int to, bool up) {
            // A side gone: the other pump ends too.
            if (!Pump(from, to, oneWay, l.turnaround.get(), up))
                l.Shut();
            if (--l.running == 0 && l.turnaround)
                l.turnaround->Print();
        };
        l.up = std::thread(pump, client, server, true);
        l.down = std::thread(pump, server, client, false);
        links_.push_back(std::move(link));
    }
}

}  // namespace orrindale::bench
