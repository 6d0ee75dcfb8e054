#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orrindale::test {

// The HTTP host of the tests and of the loopback fuzz target, on 127.0.0.1 at
// a port the system picks. It reads each request up to its empty line and
// answers it in one of two ways:
//  - scripted: a handler returns the whole Reply (pieces with pauses, then
//    what becomes of the connection) and the server plays it;
//  - streaming: a handler writes to the connection itself, as much and for as
//    long as it likes, through a Sink.
// It records every request (its exact bytes) and every connection, unless
// made to keep counts only: it then holds no memory per request, and its
// buffers keep their size from one request to the next, so a long run costs
// it nothing. Handlers run one at a time, whatever the connection; each
// connection has a thread of its own, kept for later connections.
class LoopbackServer {
public:
    using Clock = std::chrono::steady_clock;

    struct Request {
        std::string raw;     // the exact bytes, request line to empty line
        std::string path;    // the request line's target
        int connection = 0;  // 0, 1, 2 ... in the order connections were accepted
        int indexOnConnection = 0;
        Clock::time_point arrived;
    };

    struct Connection {
        Clock::time_point accepted;
        Clock::time_point closed;   // when either side closed it; time_point{} while open
        bool closedByPeer = false;  // the client closed (or reset) it first
    };

    // One piece of a reply: wait, then send bytes.
    struct Step {
        std::chrono::microseconds pauseBefore{0};
        std::string bytes;
    };

    // What a scripted server does for one request.
    struct Reply {
        std::vector<Step> steps;
        enum class Then {
            KeepOpen,      // read the next request on this connection
            Close,         // close the connection gracefully
            Reset,         // close with a TCP reset (SO_LINGER 0)
            StallForever,  // send nothing more until the client closes or the server stops
        } then = Then::KeepOpen;

        // The bytes of HttpResponse(status, body, headers).
        static Reply Http(int status, std::string body = {},
                          std::vector<std::pair<std::string, std::string>> headers = {});
        // Bytes sent as they stand.
        static Reply Raw(std::string bytes, Then then = Then::KeepOpen);
    };

    // The connection as a streaming handler sees it.
    class Sink {
    public:
        // Writes all of bytes; false once the client has closed the connection
        // (or reset it) or the server is stopping.
        bool Send(std::string_view bytes);
        std::uint64_t Sent() const { return sent_; }

    private:
        friend class LoopbackServer;
        Sink(int fd, int wake) : fd_(fd), wake_(wake) {}
        int fd_;
        int wake_;
        std::uint64_t sent_ = 0;
    };
    enum class After { KeepOpen, Close };

    using Script = std::function<Reply(const Request&)>;
    // Called with the request's head (request line to empty line).
    using Stream = std::function<After(std::string_view request, Sink& sink)>;

    enum class Recording { Everything, CountsOnly };

    explicit LoopbackServer(Script script, Recording recording = Recording::Everything);
    explicit LoopbackServer(Stream stream, Recording recording = Recording::Everything);
    // Where a server listens: by default 127.0.0.1, at a port the system picks.
    struct Where {
        std::string address = "127.0.0.1";  // numeric, of either family
        std::uint16_t port = 0;             // 0: one the system picks
    };
    LoopbackServer(Script script, const Where& where);
    ~LoopbackServer();  // closes every connection, ends every handler's writes and joins every thread
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const;

    // Snapshots, safe to take while clients are talking to the server; empty
    // when it keeps counts only.
    std::vector<Request> Requests() const;
    std::vector<Connection> Connections() const;

    // Counts since the start, whatever the recording.
    std::uint64_t RequestCount() const;
    std::uint64_t ConnectionCount() const;
    std::uint64_t AnswerCount() const;  // answers played to their end, or given up on

    // Each blocks until its condition holds, or timeout; true when it does.
    // At least n requests have arrived.
    bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // At least n answers were played to their end (or given up on, the client
    // being gone): a client then holds every byte of them.
    bool WaitForAnswers(std::uint64_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Every connection a client made so far, accepted or still waiting to be,
    // is closed.
    bool WaitUntilAllClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The target of a request's head (its request line's second field).
    static std::string_view PathOf(std::string_view request);
    // "/v/gfx/apps/<appid>/header.jpg" -> appid, or -1 for any other path.
    static int AppidOf(std::string_view path);

private:
    struct State;
    LoopbackServer(Script script, Stream stream, Recording recording, const Where& where);

    std::unique_ptr<State> state_;
};

// A whole response: status line "HTTP/1.1 <status> <reason>", the extra
// headers in order, Content-Length (unless extra headers name Content-Length or
// Transfer-Encoding), the empty line and the body.
std::string HttpResponse(int status, std::string_view body = {},
                         const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace orrindale::test
