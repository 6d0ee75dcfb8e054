#include "LoopbackServer.h"

#include "HttpText.h"
#include "LoopbackSocket.h"
#include "StoreAddress.h"

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace orrindale::test {

namespace {

using Clock = LoopbackServer::Clock;

// Most a request may take before the server gives up on it.
constexpr std::size_t kMaxRequest = 1 << 20;

const char* Reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Where a request's head ends (just past its empty line), or npos.
std::size_t EndOfHead(std::string_view in)
{
    const auto crlf = in.find("\r\n\r\n");
    const auto lf = in.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos)
        return std::string_view::npos;
    if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

}  // namespace

bool LoopbackServer::Sink::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const long n = SendSome(fd_, bytes);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            sent_ += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == kConnectionGone)
            return false;  // the client closed or reset the connection
        if (WaitFor(fd_, Direction::Write, wake_) == Wait::Stop)
            return false;
    }
    return true;
}

// The listening socket, a thread accepting on it, and the threads serving the
// connections: an accepted connection goes to a thread that waits for one, or
// to a new thread when none does. Every blocking wait also watches `wake`,
// which the destructor makes readable for good, so every thread ends
// promptly.
struct LoopbackServer::State {
    Script script;
    Stream stream;
    bool record = true;
    std::mutex handlerMutex;  // handlers run one at a time, whatever the connection

    OwnedSocket listener;
    WakeSignal wake;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;  // guards what follows
    mutable std::condition_variable changed;
    std::uint64_t requestCount = 0;
    std::uint64_t answerCount = 0;
    std::vector<Request> requests;             // when recording
    std::vector<Connection> connections;       // when recording
    std::map<int, int> open;                   // connection -> socket, while open
    std::deque<std::pair<int, int>> accepted;  // connection and socket, waiting for a thread
    std::size_t available = 0;                 // threads waiting for a connection, or about to
    std::vector<std::thread> threads;
    int connectionCount = 0;

    std::thread acceptor;

    void Accept()
    {
        for (;;) {
            if (WaitFor(listener.Get(), Direction::Read, wake.Get()) == Wait::Stop)
                return;
            // Accepted under the lock, so that a connection is always either
            // open or waiting in the backlog (see WaitUntilAllClosed).
            std::lock_guard lock(mutex);
            const int fd = AcceptConnection(listener.Get());
            if (fd < 0)
                continue;  // gone before we took it, or nothing there after all
            const int index = connectionCount++;
            if (record)
                connections.push_back(Connection{Clock::now(), {}, false});
            open.emplace(index, fd);
            accepted.emplace_back(index, fd);
            if (accepted.size() > available) {
                ++available;
                threads.emplace_back([this] { Work(); });
            }
            changed.notify_all();
        }
    }

    void Work()
    {
        std::string input;  // capacity kept from one request and connection to the next
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping.load() || !accepted.empty(); });
            if (accepted.empty())
                return;
            const auto [index, fd] = accepted.front();
            accepted.pop_front();
            --available;
            lock.unlock();
            input.clear();
            Serve(index, fd, input);
            lock.lock();
            ++available;
        }
    }

    // Closes connection index once, noting who closed it first.
    void CloseConnection(int index, bool byPeer, bool reset = false)
    {
        std::lock_guard lock(mutex);
        const auto it = open.find(index);
        if (it == open.end())
            return;
        CloseSocket(it->second, reset);
        open.erase(it);
        if (record) {
            Connection& c = connections[static_cast<std::size_t>(index)];
            c.closed = Clock::now();
            c.closedByPeer = byPeer && !stopping.load();
        }
        changed.notify_all();
    }

    // Waits for pause while watching the client: false when it closed the
    // connection or the server is stopping (the connection is then closed).
    bool Pause(int index, int fd, Clock::duration pause)
    {
        const auto deadline = Clock::now() + pause;
        bool watchClient = true;
        for (;;) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return true;
            const auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
            switch (WaitFor(watchClient ? fd : -1, Direction::Read, wake.Get(), &timeout)) {
            case Wait::Stop: CloseConnection(index, false); return false;
            case Wait::Timeout: break;
            case Wait::Ready: {
                char probe;
                const long n = ReceiveSome(fd, &probe, 1, true);
                if (n == 0 || n == kConnectionGone) {
                    CloseConnection(index, true);
                    return false;
                }
                // The client sent more: leave it for the next request and
                // stop watching, or poll would not wait any more.
                if (n > 0)
                    watchClient = false;
                break;
            }
            }
        }
    }

    // Sends nothing more, draining what the client sends, until it closes or
    // the server stops.
    void Stall(int index, int fd)
    {
        char sink[4096];
        for (;;) {
            if (WaitFor(fd, Direction::Read, wake.Get()) == Wait::Stop) {
                CloseConnection(index, false);
                return;
            }
            const long n = ReceiveSome(fd, sink, sizeof sink);
            if (n == 0 || n == kConnectionGone) {
                CloseConnection(index, true);
                return;
            }
        }
    }

    void Answered()
    {
        std::lock_guard lock(mutex);
        ++answerCount;
        changed.notify_all();
    }

    // Plays reply; false when the connection is closed afterwards.
    bool Play(int index, int fd, const Reply& reply)
    {
        Sink sink(fd, wake.Get());
        for (const Step& step : reply.steps) {
            if (step.pauseBefore.count() > 0 && !Pause(index, fd, step.pauseBefore)) {
                Answered();
                return false;
            }
            if (!sink.Send(step.bytes)) {
                Answered();
                CloseConnection(index, true);
                return false;
            }
        }
        Answered();
        switch (reply.then) {
        case Reply::Then::KeepOpen: return true;
        case Reply::Then::Close: CloseConnection(index, false); return false;
        case Reply::Then::Reset: CloseConnection(index, false, true); return false;
        case Reply::Then::StallForever: Stall(index, fd); return false;
        }
        return false;
    }

    // Answers one request; false when the connection is closed afterwards.
    bool Answer(int index, int fd, std::string_view head, int onConnection)
    {
        Request request;
        if (script || record) {
            request.raw.assign(head);
            request.path.assign(PathOf(head));
            request.connection = index;
            request.indexOnConnection = onConnection;
            request.arrived = Clock::now();
        }
        {
            std::lock_guard lock(mutex);
            ++requestCount;
            if (record)
                requests.push_back(request);
            changed.notify_all();
        }

        if (script) {
            Reply reply;
            try {
                std::lock_guard lock(handlerMutex);
                reply = script(request);
            } catch (...) {
                CloseConnection(index, false);
                return false;
            }
            return Play(index, fd, reply);
        }

        After after = After::Close;
        try {
            std::lock_guard lock(handlerMutex);
            Sink sink(fd, wake.Get());
            after = stream(head, sink);
        } catch (...) {}
        Answered();
        if (after == After::Close) {
            CloseConnection(index, false);
            return false;
        }
        return true;
    }

    void Serve(int index, int fd, std::string& input)
    {
        int onConnection = 0;
        char chunk[16384];
        for (;;) {
            std::size_t end;
            while ((end = EndOfHead(input)) == std::string::npos) {
                if (input.size() > kMaxRequest || WaitFor(fd, Direction::Read, wake.Get()) == Wait::Stop) {
                    CloseConnection(index, false);
                    return;
                }
                const long n = ReceiveSome(fd, chunk, sizeof chunk);
                if (n == kWouldBlock)
                    continue;
                if (n <= 0) {
                    CloseConnection(index, true);
                    return;
                }
                input.append(chunk, static_cast<std::size_t>(n));
            }
            const bool open = Answer(index, fd, std::string_view(input).substr(0, end), onConnection++);
            input.erase(0, end);
            if (!open)
                return;
        }
    }
};

std::string HttpResponse(int status, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers)
{
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    bool framed = false;
    for (const auto& [name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
        framed = framed || EqualsNoCase(name, "Content-Length") || EqualsNoCase(name, "Transfer-Encoding");
    }
    if (!framed)
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    bytes += "\r\n";
    bytes += body;
    return bytes;
}

LoopbackServer::Reply LoopbackServer::Reply::Http(int status, std::string body,
                                                  std::vector<std::pair<std::string, std::string>> headers)
{
    return Raw(HttpResponse(status, body, headers));
}

LoopbackServer::Reply LoopbackServer::Reply::Raw(std::string bytes, Then then)
{
    Reply reply;
    reply.steps.push_back(Step{std::chrono::microseconds(0), std::move(bytes)});
    reply.then = then;
    return reply;
}

LoopbackServer::LoopbackServer(Script script, Recording recording)
    : LoopbackServer(std::move(script), nullptr, recording, Where{})
{}

LoopbackServer::LoopbackServer(Stream stream, Recording recording)
    : LoopbackServer(nullptr, std::move(stream), recording, Where{})
{}

LoopbackServer::LoopbackServer(Script script, const Where& where)
    : LoopbackServer(std::move(script), nullptr, Recording::Everything, where)
{}

LoopbackServer::LoopbackServer(Script script, Stream stream, Recording recording, const Where& where)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.script = std::move(script);
    s.stream = std::move(stream);
    s.record = recording == Recording::Everything;

    s.listener.Reset(ListenOn(where.address, where.port, s.port));

    s.acceptor = std::thread([&s] { s.Accept(); });
}

LoopbackServer::~LoopbackServer()
{
    State& s = *state_;
    s.stopping.store(true);
    s.wake.Raise();
    s.acceptor.join();
    {
        // No thread is added once the acceptor has ended. Wakes the threads
        // that wait for a connection.
        std::lock_guard lock(s.mutex);
        s.changed.notify_all();
    }
    for (std::thread& t : s.threads)
        t.join();
}

std::uint16_t LoopbackServer::Port() const
{
    return state_->port;
}

std::vector<LoopbackServer::Request> LoopbackServer::Requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<LoopbackServer::Connection> LoopbackServer::Connections() const
{
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

std::uint64_t LoopbackServer::RequestCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requestCount;
}

std::uint64_t LoopbackServer::ConnectionCount() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<std::uint64_t>(state_->connectionCount);
}

std::uint64_t LoopbackServer::AnswerCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->answerCount;
}

bool LoopbackServer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->requestCount >= n; });
}

bool LoopbackServer::WaitForAnswers(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->answerCount >= n; });
}

bool LoopbackServer::WaitUntilAllClosed(std::chrono::milliseconds timeout) const
{
    State& s = *state_;
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (!s.changed.wait_until(lock, deadline, [&] { return s.open.empty(); }))
            return false;
        // The acceptor accepts under the lock: a connection is open or waits here.
        if (!ConnectionWaiting(s.listener.Get()))
            return true;
        // Gives the acceptor its turn; a connection that vanished from the
        // backlog meanwhile leaves nothing to wait for.
        if (s.changed.wait_for(lock, std::chrono::milliseconds(1)) == std::cv_status::timeout &&
            Clock::now() >= deadline)
            return false;
    }
}

std::string_view LoopbackServer::PathOf(std::string_view request)
{
    const std::string_view line = request.substr(0, request.find_first_of("\r\n"));
    const auto first = line.find(' ');
    if (first == std::string_view::npos)
        return {};
    const std::string_view rest = line.substr(first + 1);
    return rest.substr(0, rest.find(' '));
}

int LoopbackServer::AppidOf(std::string_view path)
{
    const std::int64_t appid = store::AppidOfHeaderPath(path);
    return appid <= std::numeric_limits<int>::max() ? static_cast<int>(appid) : -1;
}

}  // namespace orrindale::test
