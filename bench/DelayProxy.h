#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orrindale::bench {

// A TCP proxy on 127.0.0.1 that stands in for a short network: every byte
// that passes it, either way, is handed on oneWay after it arrived, in order,
// so a request and its answer take twice oneWay more than on loopback. It
// forwards each connection it accepts to the port upstream on 127.0.0.1 and
// passes a close on the same way, after the bytes before it.
//
// Only the delay is emulated: no bandwidth bound, no loss. Each direction of
// each connection has a thread of its own that sleeps with nanosecond timers
// (the thread's timer slack set to the least), so the delay holds to a few
// tens of microseconds on an idle machine.
class DelayProxy {
public:
    DelayProxy(std::uint16_t upstream, std::chrono::microseconds oneWay);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    struct Link;
    void Accept();

    std::uint16_t upstream_;
    std::chrono::microseconds oneWay_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> ending_{false};
    std::mutex linksMutex_;
    std::vector<std::unique_ptr<Link>> links_;
    std::thread acceptor_;
};

}  // namespace orrindale::bench
