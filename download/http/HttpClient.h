#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "AbortSignal.h"
#include "Bytes.h"
#include "Cookies.h"
#include "Failures.h"
#include "NameLookup.h"
#include "Response.h"
#include "StoreAddress.h"

namespace orrindale {

// The HTTP/1.1 client that fetches header pictures from the store's image host.
//
// It keeps one connection alive from one request to the next (and from one run
// to the next), keeps the cookies responses set, and never follows redirects.
// A new connection races attempts to the host's addresses (ConnectAttempts),
// which it keeps from one look-up of the name for a while (KeptAddresses).
// Every request carries the fixed headers below and nothing else:
//
//   GET <path> HTTP/1.1\r\n
//   Host: cdn.steampowered.com\r\n
//   Accept: text/html, */*\r\n
//   User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n
//   Cookie: <stored cookies>\r\n        (only when there are any)
//   \r\n
//
// One run at a time holds the client (Hold), with an abort signal of its own;
// Abort may be called from any thread to abandon the run's request in flight.
class HttpClient {
public:
    static constexpr std::string_view kHost = store::kHost;
    static constexpr std::uint16_t kPort = store::kPort;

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
    // holder has let go. While it holds, the client abandons every request once
    // abort is raised, also when it was raised before the hold began.
    class Hold {
    public:
        Hold(HttpClient& client, AbortSignal& abort);
        // With a signal of the hold's own, which only Abort() raises.
        explicit Hold(HttpClient& client);
        // A request still unanswered is dropped with its connection: its
        // answer must not be taken for the next holder's.
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        HttpClient& client_;
        std::unique_lock<std::mutex> lock_;
        AbortSignal own_;
    };

    // What Fetch met: a body received, or a failure status (a redirect too).
    struct Outcome {
        bool received = false;
        std::int32_t status = -1;  // the final head's code, -1 when not a number
    };
    // Sends one GET for path (starting with '/') and, when a 2xx answer
    // arrives, fills body with its body; body is cleared first and holds
    // nothing after any other outcome. A failure status is an outcome, not an
    // exception: a run meets one for most appids. Throws TransportFailure or
    // RequestAborted. Call only while holding the client.
    //
    // The run never calls it: it sends and receives in the two halves below,
    // so that the next request travels while a picture is handled. Fetch is
    // one exchange whole, for the tests, the fuzz targets and the benchmark,
    // which look at one exchange at a time.
    Outcome Fetch(std::string_view path, Bytes& body);

    // Fetch in two halves, so that the caller can work while the host
    // answers. Each request is answered by one Receive before the next is sent.
    //
    // Sends the GET for path and returns once the socket has taken it (the
    // rest of a request the socket cannot take at once goes out in Receive),
    // opening a connection first when the last one was not kept alive.
    // Throws TransportFailure or RequestAborted.
    void Send(std::string_view path);
    // Sends the GET for path as Send does, but only over the connection the
    // last answer kept alive, and without throwing: a failure to write it is
    // thrown by the Receive that follows, so that the caller can first finish
    // with the last answer. False, with nothing sent, when there is no such
    // connection (making one may take a round trip, or hang on the host's
    // name) or the run's abort is raised: the caller then Sends when ready.
    bool SendAhead(std::string_view path) noexcept;
    // Reads the answer to the request sent last, as Fetch does.
    Outcome Receive(Bytes& body);
    // From any thread: raises run, the signal a run holds (or will hold) the
    // client with, and wakes the client if it waits for that run, whether on
    // the host or on a name look-up. That request and any the run makes
    // after it throw RequestAborted; the connection is closed, not reused.
    void Abort(AbortSignal& run) noexcept;
    // The same for the current holder's signal; nothing when none holds.
    void Abort() noexcept;

private:
    class Connection;

    // The holder's abort is raised. Only on the holder's own thread.
    bool Aborted() const noexcept;

    std::unique_ptr<Connection> connection_;  // socket, io_context
    CookieJar cookies_;
    Response response_;             // the response being read
    std::string path_;              // the path of the request sent last, which the response's cookies are for
    std::exception_ptr sendAhead_;  // why the request SendAhead sent was not written, for Receive to throw
    std::mutex holdMutex_;
    // The current holder's signal. Read without the lock on the holder's own
    // thread; another thread raises it only under holderMutex_, which the hold
    // takes to let go, so the signal is never raised after it is gone.
    std::atomic<AbortSignal*> holder_{nullptr};
    std::mutex holderMutex_;
};

}  // namespace orrindale
