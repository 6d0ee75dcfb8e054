#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "Cookies.h"
#include "HttpErrors.h"
#include "NameLookup.h"
#include "ResponseReader.h"

namespace orrindale {

// The HTTP/1.1 client that fetches header pictures from the store's image host.
//
// It keeps one connection alive from one request to the next (and from one run
// to the next), keeps the cookies responses set, and never follows redirects.
// Every request carries the fixed headers below and nothing else:
//
//   GET <path> HTTP/1.1\r\n
//   Host: cdn.steampowered.com\r\n
//   Accept: text/html, */*\r\n
//   User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n
//   Cookie: <stored cookies>\r\n        (only when there are any)
//   \r\n
//
// One run at a time holds the client (Hold); Abort may be called from any
// thread to abandon the request in flight.
class HttpClient {
public:
    static constexpr std::string_view kHost = "cdn.steampowered.com";
    static constexpr std::uint16_t kPort = 80;

    // Where the connection goes. The Host header and the cookie domain stay
    // kHost whatever the endpoint: tests point the client at 127.0.0.1.
    struct Endpoint {
        std::string address;  // a name to resolve or a numeric address
        std::uint16_t port;
        NameResolver resolver = SystemResolve;  // for a name; tests stand in for the system's
    };

    HttpClient();  // the store's image host, port 80
    explicit HttpClient(Endpoint endpoint);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Exclusive use of the client for one run. Holding blocks until every earlier
    // holder has let go. Taking hold and letting go both clear a pending abort:
    // an abort is aimed at the current holder only.
    class Hold {
    public:
        explicit Hold(HttpClient& client);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        HttpClient& client_;
        std::unique_lock<std::mutex> lock_;
    };

    // Sends one GET for path (starting with '/') and fills body with the
    // response body. body is cleared first. Returns when a 2xx body has been
    // received; otherwise throws HttpStatusFailure, TransportFailure or
    // RequestAborted. Call only while holding the client.
    void Get(std::string_view path, Bytes& body);

    // What Fetch met: a body received, or a failure status (a redirect too).
    struct Outcome {
        bool received = false;
        std::int32_t status = -1;  // the status line's code, -1 when not a number
    };
    // As Get, but a failure status is an outcome rather than an exception: a
    // run meets one for most appids, and throwing each costs more than the
    // rest of the exchange. Throws TransportFailure or RequestAborted as Get.
    Outcome Fetch(std::string_view path, Bytes& body);

    // Abandons the request in flight, and any request of the current holder
    // still to come, from any thread. The connection is closed, not reused;
    // Get throws RequestAborted.
    void Abort() noexcept;

    // Bounds on what a hostile server can make the client hold in memory.
    static constexpr std::size_t kMaxLine = ResponseReader::kMaxLine;                // a status or header line
    static constexpr std::size_t kMaxHeaderBlock = ResponseReader::kMaxHeaderBlock;  // all header lines together
    static constexpr std::size_t kMaxBody = ResponseReader::kMaxBody;                // a response body

private:
    class Connection;
    // One exchange for Get and Fetch: the response once it is complete; a
    // failure below HTTP closes the connection and throws.
    const ResponseReader& Exchange(std::string_view path, Bytes& body);

    std::unique_ptr<Connection> connection_;  // socket, response reader, io_context
    CookieJar cookies_;
    std::mutex holdMutex_;
    std::atomic<bool> abortRequested_{false};
};

}  // namespace orrindale
