#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orrindale::test {

// One request as nginx's access log recorded it. Headers the request did not
// carry read "-", as nginx logs them.
struct AccessRecord {
    long long connection = 0;    // nginx's serial number of the connection
    int connectionRequests = 0;  // 1 for the first request on its connection
    std::string request;         // the request line
    std::string host;
    std::string accept;
    std::string userAgent;
    std::string cookie;
    std::string connectionHeader;
    std::string acceptEncoding;
    std::string range;
    std::string contentLength;
    int status = 0;
    long long requestLength = 0;  // request line, headers and empty line, in bytes
    long long bodyBytesSent = 0;
};

// A real nginx on 127.0.0.1 with an ephemeral port, started from a prefix
// folder of its own that holds its configuration, logs, temp folders and the
// served tree (Root()). It runs as one process in the foreground and is ended
// by the destructor whatever happened, also when the test that made it fails;
// it also dies with the thread that started it, should this process crash.
class NginxServer {
public:
    struct Options {
        // Directives put inside the server block: locations for special answers.
        std::string serverDirectives;
        // The access log costs nginx a write per request: a benchmark turns it off.
        bool accessLog = true;
        // Served folder; empty for Root()'s default, the folder "html" in the prefix.
        std::filesystem::path root;
    };

    explicit NginxServer(Options options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    std::uint16_t Port() const { return port_; }
    const std::filesystem::path& Root() const { return root_; }
    const std::filesystem::path& Prefix() const { return prefix_; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(std::string_view path) const;

    // Shuts nginx down gracefully (it finishes writing its logs) and waits for
    // it; kills it when it does not end in time. Does nothing the second time.
    void Stop();

    // The access log's records, oldest first. Complete once Stop has returned.
    std::vector<AccessRecord> AccessLog() const;
    // nginx's error log, for a failing test's message.
    std::string ErrorLog() const;

    // A location that matches exactly the header address of appid, holding directives.
    static std::string ExactLocation(std::int64_t appid, std::string_view directives);

private:
    // Writes the configuration for port and starts nginx; false when the port
    // was taken meanwhile (a new port is worth a try), throws on any other failure.
    bool TryStart(std::uint16_t port);
    std::string Configuration(std::uint16_t port) const;

    Options options_;
    std::filesystem::path prefix_;
    std::filesystem::path root_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// Where the nginx executable is: on PATH, else Debian's place for it.
std::filesystem::path NginxExecutable();

}  // namespace orrindale::test
