#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace orrindale::test {

// A host on 127.0.0.1 that may answer without end: for each request its handler
// gets the connection to write to, as much and for as long as it likes, until
// a write fails because the client has gone. It serves one connection at a
// time, records nothing per request beyond two counters, and keeps its buffers
// from one request to the next, so a long run costs it no memory.
class StreamingPeer {
public:
    // The connection as the handler sees it.
    class Sink {
    public:
        // Writes all of bytes; false once the client has closed the connection
        // (or reset it) or the peer is stopping.
        bool Send(std::string_view bytes);
        std::uint64_t Sent() const { return sent_; }

    private:
        friend class StreamingPeer;
        Sink(int fd, int wake) : fd_(fd), wake_(wake) {}
        int fd_;
        int wake_;
        std::uint64_t sent_ = 0;
    };

    enum class After { KeepOpen, Close };
    // Called on the peer's thread with the request's head (request line to
    // empty line).
    using Handler = std::function<After(std::string_view request, Sink& sink)>;

    explicit StreamingPeer(Handler handler);
    ~StreamingPeer();  // ends the handler's writes and joins the thread
    StreamingPeer(const StreamingPeer&) = delete;
    StreamingPeer& operator=(const StreamingPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::uint64_t Requests() const { return requests_.load(); }
    std::uint64_t Connections() const { return connections_.load(); }

private:
    void Serve();
    void ServeConnection(int fd, std::string& input);

    Handler handler_;
    int listener_ = -1;
    int wake_ = -1;  // an eventfd, readable for good once the peer is stopping
    std::uint16_t port_ = 0;
    std::atomic<std::uint64_t> requests_{0};
    std::atomic<std::uint64_t> connections_{0};
    std::thread thread_;
};

// "/v/gfx/apps/<appid>/header.jpg" in a request's head -> appid, or -1.
int AppidOfRequest(std::string_view request);

}  // namespace orrindale::test
