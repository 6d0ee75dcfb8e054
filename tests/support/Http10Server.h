#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace orrindale::test {

// Python's own http.server speaking HTTP/1.0 (tests/support/http10_server.py)
// over a folder, on 127.0.0.1 at a port the system picks: a real host that
// sends no Connection header and closes after every response. Ended by the
// destructor whatever happened.
class Http10Server {
public:
    explicit Http10Server(const std::filesystem::path& root);
    ~Http10Server();
    Http10Server(const Http10Server&) = delete;
    Http10Server& operator=(const Http10Server&) = delete;

    std::uint16_t Port() const { return port_; }
    // Connections the server has accepted so far.
    int Connections() const;

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace orrindale::test
