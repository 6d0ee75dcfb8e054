#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orrindale::test {

// An HTTP peer for the tests, on 127.0.0.1 with an ephemeral port. It reads
// requests (up to the empty line), records their exact bytes and the
// connection they came on, and plays a scripted reply for each.
class ScriptedServer {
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
        std::chrono::milliseconds pauseBefore{0};
        std::string bytes;
    };

    // What the server does for one request.
    struct Reply {
        std::vector<Step> steps;
        enum class Then {
            KeepOpen,      // read the next request on this connection
            Close,         // close the connection gracefully
            Reset,         // close with a TCP reset (SO_LINGER 0)
            StallForever,  // send nothing more until the client closes or the server stops
        } then = Then::KeepOpen;

        // A whole response: status line "HTTP/1.1 <status> <reason>", the extra
        // headers in order, Content-Length (unless extra headers name
        // Content-Length or Transfer-Encoding), the empty line and the body.
        static Reply Http(int status, std::string body = {},
                          std::vector<std::pair<std::string, std::string>> headers = {});
        // Bytes sent as they stand.
        static Reply Raw(std::string bytes, Then then = Then::KeepOpen);
    };

    using Handler = std::function<Reply(const Request&)>;

    explicit ScriptedServer(Handler handler);
    ~ScriptedServer();  // closes every connection and joins every thread
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t Port() const;

    // Snapshots, safe to take while clients are talking to the server.
    std::vector<Request> Requests() const;
    std::vector<Connection> Connections() const;

    // Blocks until at least n requests have arrived, or timeout; true when they have.
    bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // "/v/gfx/apps/<appid>/header.jpg" -> appid, or -1 for any other path.
    static int AppidOf(std::string_view path);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orrindale::test
