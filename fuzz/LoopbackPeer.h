#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orrindale::fuzz {

// The host's side of one exchange at a time, on 127.0.0.1: it waits for each
// request of the client, answers it with the next scripted response, and closes
// the connection after the last one. It listens on one port for its whole life,
// so an exchange costs a connection and no more.
class LoopbackPeer {
public:
    // One answer, written in pieces: each offset in `breaks` ends one write, and
    // a short pause before the next lets the client read what came so far.
    struct Response {
        std::string bytes;
        std::vector<std::size_t> breaks;  // ascending, inside bytes
    };

    LoopbackPeer();
    ~LoopbackPeer();  // ends the exchange in progress and joins the thread
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t Port() const { return port_; }

    // Starts answering the next requests with responses; returns at once.
    // client is the thread that will make the requests (its kernel thread id).
    void Play(std::vector<Response> responses, int client);

    // Waits until the peer has written the first count responses in full (or
    // given up on them). A client that has a response of its own to make of
    // them then holds every byte of them, so none is left over to be taken for
    // the start of the next response.
    void AwaitWritten(std::size_t count);

    // Call once the client is gone: waits until the peer has let go of every
    // connection and returns how many requests it read in this exchange.
    int Finish();

private:
    class Fd {
    public:
        Fd() = default;
        explicit Fd(int fd) : fd_(fd) {}
        ~Fd() { Reset(); }
        Fd(const Fd&) = delete;
        Fd& operator=(const Fd&) = delete;
        int Get() const { return fd_; }
        void Reset(int fd = -1);

    private:
        int fd_ = -1;
    };

    void Serve();
    int Exchange(const std::vector<Response>& responses);
    void MarkWritten();
    bool AwaitRequest(Fd& connection, std::string& input, bool& answered);
    bool SendAll(Fd& connection, const char* data, std::size_t size);
    void DropWaitingConnections();
    bool ClientWaitsForData() const;

    Fd listener_;
    Fd wake_;  // an eventfd: readable once Finish or the destructor wants the peer back
    std::uint16_t port_ = 0;

    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    std::vector<Response> script_;
    bool pending_ = false;  // script_ waits for the peer's thread
    bool playing_ = false;  // an exchange was asked for and has not finished
    bool stopping_ = false;
    std::size_t written_ = 0;  // responses of this exchange written in full or given up
    int requestsRead_ = 0;
    int client_ = 0;  // read by the peer's thread during an exchange only

    std::thread thread_;
};

}  // namespace orrindale::fuzz
