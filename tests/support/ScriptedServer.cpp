/*
 * Plays scripted HTTP answers to clients on the loopback address. The acceptor thread gives each
 * connection a slot and a thread of its own, which collects bytes up to a request's empty line,
 * records the request, asks the handler for a reply and sends its steps. The slot number ties
 * together a connection's record, its socket and its requests. Records are written and read under
 * one mutex, while the handler runs under another. On destruction a flag, an event and a socket
 * shutdown bring the threads to an end before they are joined.
 */
#include "ScriptedServer.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace orrindale::test {

namespace {

// Most a request may take before the server gives up on it.
constexpr std::size_t kMaxRequest = 1 << 20;

// Owns one file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

bool IEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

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
std::size_t EndOfHead(const std::string& in)
{
    const auto crlf = in.find("\r\n\r\n");
    const auto lf = in.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos)
        return std::string::npos;
    // The earlier of the two endings wins, and its length is added: in "GET / HTTP/1.1\r\n\r\n"
    // the match is at 14 and the head ends at 18.
    if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

// Takes what lies between the first two spaces of the first line: "GET /a HTTP/1.1" gives "/a".
// Without a second space the rest of the line is the target; without any space it is empty.
std::string TargetOf(std::string_view raw)
{
    const std::string_view line = raw.substr(0, raw.find_first_of("\r\n"));
    const auto first = line.find(' ');
    if (first == std::string_view::npos)
        return {};
    const std::string_view rest = line.substr(first + 1);
    return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace

// The listening socket, a thread accepting on it, and a thread per connection.
// Every blocking wait is a poll that also watches `wake`, an eventfd that the
// destructor makes readable for good, so every thread ends promptly.
struct ScriptedServer::State {
    Handler handler;
    std::mutex handlerMutex;  // handlers run one at a time, whatever the connection

    Fd listener;
    Fd wake;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;  // guards what follows
    mutable std::condition_variable changed;
    std::vector<Request> requests;
    std::vector<Connection> connections;
    std::vector<int> sockets;  // per connection; -1 once closed
    std::vector<std::thread> threads;

    std::thread acceptor;

    enum class Wait { Readable, Stop, Timeout };

    // Waits for fd or the stop event, -1 meaning no time limit. Stop wins over data that is also
    // waiting. Readable covers a hang-up or an error on fd as well, so the caller must let recv
    // tell which it was.
    Wait WaitReadable(int fd, int timeoutMs)
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake.Get(), POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, timeoutMs);  // a negative fd is left out
            if (n < 0 && errno == EINTR)
                continue;
            if (stopping.load() || (fds[1].revents & POLLIN))
                return Wait::Stop;
            if (n == 0)
                return Wait::Timeout;
            return Wait::Readable;
        }
    }

    void Accept()
    {
        for (;;) {
            pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {wake.Get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (stopping.load())
                return;
            // The listener does not block, so a client that has already left cannot hold the
            // thread here, out of reach of the stop event. The accepted socket does block, which
            // SendAll counts on; the readers pass MSG_DONTWAIT instead.
            const int fd = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;  // gone before we took it, or nothing there after all
            std::lock_guard lock(mutex);
            const int index = static_cast<int>(connections.size());
            connections.push_back(Connection{Clock::now(), {}, false});
            sockets.push_back(fd);
            threads.emplace_back([this, index, fd] { Serve(index, fd); });
            changed.notify_all();
        }
    }

    // Closes connection index once, noting who closed it first.
    void CloseConnection(int index, bool byPeer, bool reset = false)
    {
        std::lock_guard lock(mutex);
        // The socket is closed and its slot cleared under the lock, so the destructor cannot shut
        // down a number that the system has since given to another file.
        int& fd = sockets[static_cast<std::size_t>(index)];
        if (fd < 0)
            return;
        if (reset) {
            // Lingering for zero seconds makes close drop unsent data and send a reset; otherwise
            // the client would see an ordinary end of stream.
            const linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        ::close(fd);
        fd = -1;
        Connection& c = connections[static_cast<std::size_t>(index)];
        c.closed = Clock::now();
        // The destructor's own shutdown makes recv return 0 as if the client had left, so nothing
        // counts as closed by the peer once stopping is set.
        c.closedByPeer = byPeer && !stopping.load();
        changed.notify_all();
    }

    // Waits for pause while watching the client: false when it closed the
    // connection or the server is stopping (the connection is then closed).
    bool Pause(int index, int fd, std::chrono::milliseconds pause)
    {
        const auto deadline = Clock::now() + pause;
        bool watchClient = true;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return true;
            // The cast cuts fractions off: 5.7 ms left become 5, and the added one makes the poll
            // last 6, past the deadline rather than just short of it.
            switch (WaitReadable(watchClient ? fd : -1, static_cast<int>(left.count()) + 1)) {
            case Wait::Stop: CloseConnection(index, false); return false;
            case Wait::Timeout: break;
            case Wait::Readable: {
                char probe;
                // Peeking tells a closed connection from new data without taking a byte of the
                // next request.
                const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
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

    bool SendAll(int index, int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            // send may take only part of the bytes, so the loop goes on with the rest.
            // MSG_NOSIGNAL turns writing to a closed connection into an error here, where SIGPIPE
            // would by default end the whole test process.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                CloseConnection(index, true);
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Sends nothing more, draining what the client sends, until it closes or
    // the server stops.
    void Stall(int index, int fd)
    {
        char sink[4096];
        for (;;) {
            if (WaitReadable(fd, -1) == Wait::Stop) {
                CloseConnection(index, false);
                return;
            }
            // Data has to be taken out: left unread, it would hide the client's end of stream
            // behind it and make every poll return at once.
            const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                CloseConnection(index, true);
                return;
            }
        }
    }

    void Serve(int index, int fd)
    {
        // Holds bytes received but not yet used. They may include the next request, so the buffer
        // is searched before each read: two requests arriving in one chunk are both answered
        // without a second recv.
        std::string in;
        int onConnection = 0;
        char chunk[16384];
        for (;;) {
            std::size_t end;
            while ((end = EndOfHead(in)) == std::string::npos) {
                if (in.size() > kMaxRequest) {
                    CloseConnection(index, false);
                    return;
                }
                if (WaitReadable(fd, -1) == Wait::Stop) {
                    CloseConnection(index, false);
                    return;
                }
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                if (n <= 0) {
                    CloseConnection(index, true);
                    return;
                }
                in.append(chunk, static_cast<std::size_t>(n));
            }

            Request request;
            request.raw = in.substr(0, end);
            request.path = TargetOf(request.raw);
            request.connection = index;
            request.indexOnConnection = onConnection++;
            request.arrived = Clock::now();
            in.erase(0, end);
            {
                std::lock_guard lock(mutex);
                // Recorded before the handler runs, so WaitForRequests can return while the reply
                // is still being made or sent.
                requests.push_back(request);
                changed.notify_all();
            }

            Reply reply;
            try {
                // This thread no longer holds the records' mutex, so a handler may itself call
                // Requests or Connections. One that blocks holds up the replies of the other
                // connections, and the destructor too.
                std::lock_guard lock(handlerMutex);
                reply = handler(request);
            } catch (...) {
                // An exception leaving the thread would end the process; here the client sees the
                // connection close with no reply.
                CloseConnection(index, false);
                return;
            }

            for (const Step& step : reply.steps) {
                // Pause and SendAll have already closed the connection when they return false.
                if (step.pauseBefore.count() > 0 && !Pause(index, fd, step.pauseBefore))
                    return;
                if (!SendAll(index, fd, step.bytes))
                    return;
            }
            switch (reply.then) {
            case Reply::Then::KeepOpen: break;
            case Reply::Then::Close: CloseConnection(index, false); return;
            case Reply::Then::Reset: CloseConnection(index, false, true); return;
            case Reply::Then::StallForever: Stall(index, fd); return;
            }
        }
    }
};

ScriptedServer::Reply ScriptedServer::Reply::Http(int status, std::string body,
                                                  std::vector<std::pair<std::string, std::string>> headers)
{
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    bool framed = false;
    for (const auto& [name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
        // Either header, in whatever case, leaves the framing to the caller: no length is added
        // and the body goes out as given, so a chunked one must come already encoded. With
        // neither, the body "not here" gets Content-Length: 8.
        framed = framed || IEquals(name, "Content-Length") || IEquals(name, "Transfer-Encoding");
    }
    if (!framed)
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    bytes += "\r\n";
    bytes += body;
    Reply reply;
    reply.steps.push_back(Step{std::chrono::milliseconds(0), std::move(bytes)});
    return reply;
}

ScriptedServer::Reply ScriptedServer::Reply::Raw(std::string bytes, Then then)
{
    Reply reply;
    reply.steps.push_back(Step{std::chrono::milliseconds(0), std::move(bytes)});
    reply.then = then;
    return reply;
}

ScriptedServer::ScriptedServer(Handler handler) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.handler = std::move(handler);

    s.listener.Reset(BindLoopback(SOCK_NONBLOCK, true, s.port));

    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        throw SystemError("eventfd");
    s.wake.Reset(wake);

    // Started last, as the thread uses what is set up above; a throw before it leaves no thread to
    // join.
    s.acceptor = std::thread([&s] { s.Accept(); });
}

ScriptedServer::~ScriptedServer()
{
    State& s = *state_;
    // The flag goes up before the threads are woken, so whichever wakes finds it set. The event is
    // never read and stays readable, so one write reaches all the polls.
    s.stopping.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(s.wake.Get(), &one, sizeof one);
    {
        // Wakes a thread blocked in send to a client that stopped reading.
        std::lock_guard lock(s.mutex);
        for (int fd : s.sockets)
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without the mutex, which the ending threads need in CloseConnection.
    s.acceptor.join();
    // No thread is added once the acceptor has ended.
    for (std::thread& t : s.threads)
        t.join();
}

std::uint16_t ScriptedServer::Port() const
{
    return state_->port;
}

std::vector<ScriptedServer::Request> ScriptedServer::Requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<ScriptedServer::Connection> ScriptedServer::Connections() const
{
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

bool ScriptedServer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= n; });
}

// At least one digit has to lie between prefix and suffix: from the 26 characters of
// "/v/gfx/apps/440/header.jpg", 12 and 11 are taken off and "440" remains.
int ScriptedServer::AppidOf(std::string_view path)
{
    constexpr std::string_view prefix = "/v/gfx/apps/";
    constexpr std::string_view suffix = "/header.jpg";
    if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix ||
        path.substr(path.size() - suffix.size()) != suffix)
        return -1;
    const std::string_view digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    // Nine digits make at most 999999999, which fits in an int, so the sum below cannot overflow.
    if (digits.size() > 9)
        return -1;
    int appid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        appid = appid * 10 + (c - '0');
    }
    return appid;
}

}  // namespace orrindale::test
