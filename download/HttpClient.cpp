#include "HttpClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "HttpText.h"

namespace orrindale {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Longest silence allowed while the body of a failure status is drained.
constexpr auto kFailureBodyWait = std::chrono::milliseconds(2000);
// Bytes asked of the socket per read.
constexpr std::size_t kReadChunk = 64 * 1024;
// Most a Content-Length may make us reserve before the bytes arrive.
constexpr std::size_t kReserveCap = 4u << 20;

bool ContainsNoCase(std::string_view text, std::string_view word)
{
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (beast::iequals(text.substr(i, word.size()), word))
            return true;
    return false;
}

// A status line's code: its second space-separated field as a decimal number.
std::int32_t ParseStatus(std::string_view line)
{
    const auto firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos)
        return -1;
    std::string_view field = line.substr(firstSpace + 1);
    field = field.substr(0, field.find(' '));
    if (field.empty())
        return -1;
    std::int64_t code = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return -1;
        code = code * 10 + (c - '0');
        if (code > std::numeric_limits<std::int32_t>::max())
            return -1;
    }
    return static_cast<std::int32_t>(code);
}

// A Content-Length value; saturates so that an absurd length still counts as
// one beyond the body bound. Empty when the value is not a number.
std::optional<std::uint64_t> ParseLength(std::string_view value)
{
    if (value.empty())
        return std::nullopt;
    std::uint64_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        length = length > (std::numeric_limits<std::uint64_t>::max() - digit) / 10
                     ? std::numeric_limits<std::uint64_t>::max()
                     : length * 10 + digit;
    }
    return length;
}

// A chunk size line: hexadecimal digits up to the first space, tab or ';'.
std::optional<std::uint64_t> ParseChunkSize(std::string_view line)
{
    line = line.substr(0, line.find_first_of(" \t;"));
    while (line.size() > 1 && line.front() == '0')
        line.remove_prefix(1);
    if (line.empty() || line.size() > 15)  // 15 hex digits already pass any bound
        return std::nullopt;
    std::uint64_t size = 0;
    for (char c : line) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        size = size * 16 + static_cast<std::uint64_t>(digit);
    }
    return size;
}

// Set-Cookie2 may list several cookies separated by commas outside quoted strings.
template <class Each>
void ForEachCookie2(std::string_view value, Each each)
{
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"')
            quoted = !quoted;
        else if (value[i] == ',' && !quoted) {
            each(Trim(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    each(Trim(value.substr(start)));
}

std::string Describe(std::string_view what, const beast::error_code& ec)
{
    std::string text(what);
    text += ": ";
    text += ec.message();
    return text;
}

}  // namespace

// What the client needs to know of a response's status line and headers.
struct ResponseHead {
    std::int32_t status = -1;
    std::string statusLine;  // kept for the failure's message; capacity reused
    bool hasLength = false;
    std::uint64_t length = 0;
    bool chunked = false;
    bool close = false;     // "Connection" or "Proxy-Connection" said close
    bool location = false;  // a Location header: a redirect whatever the status

    void Reset()
    {
        status = -1;
        statusLine.clear();
        hasLength = false;
        length = 0;
        chunked = false;
        close = false;
        location = false;
    }
};

// The transport and message framing of one kept-alive connection.
//
// Every socket operation is asynchronous and the calling thread runs the
// io_context until it completes: that keeps the flow linear while letting
// Abort (posted from any thread) close the socket, which completes the
// operation in flight at once. Completion handlers only write the members
// below, so nothing outlives a Get on the stack.
class HttpClient::Connection {
public:
    Connection(Endpoint endpoint, const std::atomic<bool>& abortRequested)
        : endpoint_(std::move(endpoint)), abortRequested_(abortRequested)
    {
        beast::error_code ec;
        const auto address = net::ip::make_address(endpoint_.address, ec);
        if (!ec)
            numeric_ = tcp::endpoint(address, endpoint_.port);
    }

    // Makes sure a connection in step with us is open: a kept-alive one the
    // host has not closed meanwhile, or else a new one.
    void Ready()
    {
        if (open_ && !IdleAndIntact())
            Close();
        if (!open_)
            Open();
    }

    void Send(std::string_view path, std::string_view cookie)
    {
        request_.clear();
        request_ += "GET ";
        request_ += path;
        request_ += " HTTP/1.1\r\nHost: ";
        request_ += kHost;
        request_ += "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
        if (!cookie.empty()) {
            request_ += "Cookie: ";
            request_ += cookie;
            request_ += "\r\n";
        }
        request_ += "\r\n";

        // A request fits the socket's send buffer: written at once, it spares
        // a trip through the io_context. The rest, if any, goes the long way.
        beast::error_code error;
        const std::size_t written = stream_.socket().write_some(net::buffer(request_), error);
        if (error && error != net::error::would_block && error != net::error::try_again)
            throw TransportFailure(Describe("send", error));
        if (!error && written == request_.size())
            return;

        stream_.expires_never();
        opDone_ = false;
        net::async_write(stream_, net::buffer(request_) + (error ? 0 : written), [this](beast::error_code ec, std::size_t) {
            opError_ = ec;
            opDone_ = true;
        });
        RunUntil(opDone_);
        ThrowIfAborted();
        if (opError_)
            throw TransportFailure(Describe("send", opError_));
    }

    // Reads the status line and headers of the final response (a 100 is
    // skipped) and stores the cookies they set.
    const ResponseHead& ReadHead(CookieJar& cookies, std::string_view path)
    {
        ResponseHead& head = head_;
        hostClosed_ = false;
        std::size_t headerBytes = 0;
        for (;;) {
            head.Reset();
            auto line = NextLine(false);
            if (!line) {
                // Also when a kept-alive connection passed the idle check and
                // the host closed it just as the request went out: GET could
                // be sent again, but nothing is retried.
                if (headerBytes == 0 && input_.size() == 0)
                    throw TransportFailure("the host closed the connection before answering");
                throw TransportFailure("the host closed the connection in the middle of the header");
            }
            headerBytes += line->size;
            head.status = ParseStatus(line->text);
            head.statusLine.assign(line->text);
            input_.consume(line->size);

            for (;;) {
                line = NextLine(false);
                if (!line)
                    throw TransportFailure("the host closed the connection in the middle of the header");
                headerBytes += line->size;
                if (headerBytes > kMaxHeaderBlock)
                    throw TransportFailure("response header beyond the size bound");
                if (line->text.empty()) {
                    input_.consume(line->size);
                    break;
                }
                Field(head, line->text, cookies, path);
                input_.consume(line->size);
            }
            if (head.status != 100)
                return head;
        }
    }

    // Reads the body the head announces, into body, or drops it when body is
    // null. With timed, each wait for data lasts at most kFailureBodyWait.
    void ReadBody(const ResponseHead& head, Bytes* body, bool timed)
    {
        if (head.chunked) {
            ReadChunked(body, timed);
        } else if (head.hasLength) {
            if (head.length > kMaxBody)
                throw TransportFailure("response body beyond the size bound");
            if (body)
                body->reserve(std::min<std::size_t>(static_cast<std::size_t>(head.length), kReserveCap));
            // A host that closes early ends the body quietly with what arrived.
            if (!Take(head.length, body, timed))
                hostClosed_ = true;
        } else {
            if (Take(std::uint64_t{kMaxBody} + 1, body, timed))
                throw TransportFailure("response body beyond the size bound");
            hostClosed_ = true;
        }
    }

    // The host closed the connection while the last response was read.
    bool HostClosed() const noexcept { return hostClosed_; }

    void Close() noexcept
    {
        stream_.close();
        input_.clear();
        open_ = false;
    }

    // Called from any thread: the io_context carries the close over to the
    // thread running the request, so the socket is only touched there.
    void PostAbort() noexcept
    {
        if (abortPosted_.exchange(true))
            return;
        try {
            net::post(ioc_, [this] {
                abortPosted_.store(false);
                if (!abortRequested_.load())
                    return;  // the holder let go before this ran: nothing to abandon
                stream_.close();
            });
        } catch (...) {
            abortPosted_.store(false);
        }
        // A look-up runs outside the io_context: wake whoever waits for it.
        std::lock_guard<std::mutex> lock(lookupMutex_);
        if (lookup_)
            lookup_->Wake();
    }

private:
    // A complete line at the front of input_: its text without CR LF (or a
    // bare LF) and the bytes it takes up. Valid until input_ changes.
    struct Line {
        std::string_view text;
        std::size_t size;
    };

    void ThrowIfAborted() const
    {
        if (abortRequested_.load())
            throw RequestAborted();
    }

    void RunUntil(const bool& done)
    {
        while (!done) {
            if (ioc_.stopped())
                ioc_.restart();
            ioc_.run_one();
        }
    }

    void Open()
    {
        input_.clear();
        stream_.expires_never();
        if (numeric_) {
            opDone_ = false;
            stream_.async_connect(*numeric_, [this](beast::error_code ec) {
                opError_ = ec;
                opDone_ = true;
            });
            RunUntil(opDone_);
        } else {
            const std::vector<tcp::endpoint> endpoints = Resolve();
            opDone_ = false;
            stream_.async_connect(endpoints, [this](beast::error_code ec, const tcp::endpoint&) {
                opError_ = ec;
                opDone_ = true;
            });
            RunUntil(opDone_);
        }
        ThrowIfAborted();
        if (opError_) {
            stream_.close();
            throw TransportFailure(Describe("connect", opError_));
        }
        beast::error_code ignored;
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        // Non-blocking in our own calls too, so the idle check never waits.
        stream_.socket().non_blocking(true, ignored);
        open_ = true;
    }

    // The host's addresses. An abort gives up on the look-up at once and
    // leaves it to end on its own thread.
    std::vector<tcp::endpoint> Resolve()
    {
        std::vector<std::string> addresses;
        try {
            {
                std::lock_guard<std::mutex> lock(lookupMutex_);
                lookup_.emplace(endpoint_.resolver, endpoint_.address);
            }
            addresses = lookup_->Wait([this] { return abortRequested_.load(); });
        } catch (const std::exception& failure) {
            EndLookup();
            throw TransportFailure("resolve " + endpoint_.address + ": " + failure.what());
        }
        EndLookup();
        ThrowIfAborted();
        std::vector<tcp::endpoint> endpoints;
        for (const std::string& text : addresses) {
            beast::error_code ec;
            const auto address = net::ip::make_address(text, ec);
            if (!ec)
                endpoints.emplace_back(address, endpoint_.port);
        }
        if (endpoints.empty())
            throw TransportFailure("resolve " + endpoint_.address + ": no usable address");
        return endpoints;
    }

    void EndLookup() noexcept
    {
        std::lock_guard<std::mutex> lock(lookupMutex_);
        lookup_.reset();
    }

    // An idle kept-alive connection is fit for the next request only when the
    // host has sent nothing since the last response: an end of stream or an
    // error means it closed the connection, and unsolicited bytes mean the
    // host is out of step with us (a wrong Content-Length, stray data), which
    // would pin its next answer on the wrong request.
    bool IdleAndIntact()
    {
        if (input_.size() != 0)
            return false;
        std::uint8_t probe;
        beast::error_code ec;
        stream_.socket().read_some(net::buffer(&probe, 1), ec);
        return ec == net::error::would_block || ec == net::error::try_again;
    }

    // Reads once into buffer; 0 at the end of the stream.
    std::size_t ReadSome(net::mutable_buffer buffer, bool timed)
    {
        if (timed)
            stream_.expires_after(kFailureBodyWait);
        else
            stream_.expires_never();
        opDone_ = false;
        stream_.async_read_some(buffer, [this](beast::error_code ec, std::size_t n) {
            opError_ = ec;
            opBytes_ = n;
            opDone_ = true;
        });
        RunUntil(opDone_);
        ThrowIfAborted();
        if (opError_ == net::error::eof)
            return 0;
        if (opError_ == beast::error::timeout)
            throw TransportFailure("no data from the host for 2000 ms while reading a failure body");
        if (opError_)
            throw TransportFailure(Describe("receive", opError_));
        return opBytes_;
    }

    std::size_t Fill(bool timed)
    {
        const std::size_t n = ReadSome(input_.prepare(kReadChunk), timed);
        input_.commit(n);
        return n;
    }

    std::optional<Line> NextLine(bool timed)
    {
        std::size_t scanned = 0;
        for (;;) {
            const auto* data = static_cast<const char*>(input_.data().data());
            const std::size_t size = input_.size();
            const void* lf = size > scanned ? std::memchr(data + scanned, '\n', size - scanned) : nullptr;
            if (lf) {
                const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
                const std::size_t length = end > 0 && data[end - 1] == '\r' ? end - 1 : end;
                if (length > kMaxLine)
                    throw TransportFailure("a response line beyond 16384 bytes");
                return Line{std::string_view(data, length), end + 1};
            }
            scanned = size;
            // Without its LF yet, the line is at least this long: a CR at the
            // end may still be the start of its line end. Once that is beyond
            // the bound, the line can only fail, so it fails now rather than
            // waiting (with no time limit, in a header) for bytes that could
            // not change the outcome.
            if (size - (size > 0 && data[size - 1] == '\r' ? 1 : 0) > kMaxLine)
                throw TransportFailure("a response line beyond 16384 bytes");
            if (Fill(timed) == 0)
                return std::nullopt;
        }
    }

    void Field(ResponseHead& head, std::string_view line, CookieJar& cookies, std::string_view path)
    {
        // A line without a name, or an obsolete folded continuation, says nothing we use.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t')
            return;
        const std::string_view name = Trim(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (beast::iequals(name, "Content-Length")) {
            // The first usable length counts; one that is not a number is no length.
            if (!head.hasLength)
                if (auto length = ParseLength(value)) {
                    head.hasLength = true;
                    head.length = *length;
                }
        } else if (beast::iequals(name, "Transfer-Encoding")) {
            if (ContainsNoCase(value, "chunked"))
                head.chunked = true;
        } else if (beast::iequals(name, "Connection") || beast::iequals(name, "Proxy-Connection")) {
            for (auto token : http::token_list(value))
                if (beast::iequals(token, "close"))
                    head.close = true;
        } else if (beast::iequals(name, "Location")) {
            // Any Location makes a redirect, an empty or blank one too: a 200
            // that carries one is not a picture.
            head.location = true;
        } else if (beast::iequals(name, "Set-Cookie")) {
            cookies.Store(value, kHost, path);
        } else if (beast::iequals(name, "Set-Cookie2")) {
            ForEachCookie2(value, [&](std::string_view cookie) {
                if (!cookie.empty())
                    cookies.Store(cookie, kHost, path);
            });
        }
    }

    // Moves count body bytes to body (or drops them when body is null): those
    // already read with the header first, the rest straight from the socket
    // into body. False when the host closed the connection first.
    bool Take(std::uint64_t count, Bytes* body, bool timed)
    {
        while (count > 0) {
            if (input_.size() > 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, input_.size()));
                if (body) {
                    const auto* data = static_cast<const std::uint8_t*>(input_.data().data());
                    body->insert(body->end(), data, data + n);
                }
                input_.consume(n);
                count -= n;
                continue;
            }
            if (!body) {
                if (Fill(timed) == 0)
                    return false;
                continue;
            }
            const std::size_t old = body->size();
            const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(count, kReadChunk));
            body->resize(old + room);
            const std::size_t n = ReadSome(net::buffer(body->data() + old, room), timed);
            body->resize(old + n);
            if (n == 0)
                return false;
            count -= n;
        }
        return true;
    }

    // A body the host closes in the middle of ends quietly with what arrived,
    // as a Content-Length body does.
    void ReadChunked(Bytes* body, bool timed)
    {
        std::uint64_t total = 0;
        for (;;) {
            auto line = NextLine(timed);
            if (!line) {
                hostClosed_ = true;
                return;
            }
            const auto size = ParseChunkSize(line->text);
            if (!size)
                throw TransportFailure("a malformed chunk size");
            input_.consume(line->size);
            if (*size == 0)
                break;
            if (*size > kMaxBody - total)
                throw TransportFailure("response body beyond the size bound");
            total += *size;
            if (!Take(*size, body, timed)) {
                hostClosed_ = true;
                return;
            }
            line = NextLine(timed);  // the line break that ends the chunk's data
            if (!line) {
                hostClosed_ = true;
                return;
            }
            input_.consume(line->size);
        }
        // Trailer fields, up to the empty line; they carry nothing we use.
        std::size_t trailerBytes = 0;
        for (;;) {
            auto line = NextLine(timed);
            if (!line) {
                hostClosed_ = true;
                return;
            }
            const bool last = line->text.empty();
            trailerBytes += line->size;
            input_.consume(line->size);
            if (last)
                return;
            if (trailerBytes > kMaxHeaderBlock)
                throw TransportFailure("chunk trailer beyond the size bound");
        }
    }

    const Endpoint endpoint_;
    std::optional<tcp::endpoint> numeric_;  // set when endpoint_ needs no resolution
    const std::atomic<bool>& abortRequested_;
    std::atomic<bool> abortPosted_{false};

    net::io_context ioc_{1};           // run only by the thread calling Get
    std::mutex lookupMutex_;           // guards lookup_ against an abort's wake
    std::optional<NameLookup> lookup_; // the host's name, at each new connection
    beast::tcp_stream stream_{ioc_};   // the connection, with the failure body's read timer
    beast::flat_buffer input_;         // bytes read but not yet parsed; kept across requests
    std::string request_;              // the request being sent; capacity kept across requests
    ResponseHead head_;                // the last response's head; capacity kept across requests
    bool open_ = false;
    bool hostClosed_ = false;

    // The result of the one operation in flight.
    bool opDone_ = false;
    beast::error_code opError_;
    std::size_t opBytes_ = 0;
};

HttpClient::HttpClient() : HttpClient(Endpoint{std::string(kHost), kPort}) {}

HttpClient::HttpClient(Endpoint endpoint)
    : connection_(std::make_unique<Connection>(std::move(endpoint), abortRequested_))
{
}

HttpClient::~HttpClient() = default;

HttpClient::Hold::Hold(HttpClient& client) : client_(client), lock_(client.holdMutex_)
{
    // An abort that arrived after the last holder let go was aimed at a run
    // that has ended; it must not cut off this one's first request.
    client_.abortRequested_.store(false);
}

HttpClient::Hold::~Hold()
{
    // Still locked here: the next holder starts with no abort pending.
    client_.abortRequested_.store(false);
}

void HttpClient::Get(std::string_view path, Bytes& body)
{
    body.clear();
    Connection& connection = *connection_;
    try {
        if (abortRequested_.load())
            throw RequestAborted();
        connection.Ready();
        connection.Send(path, cookies_.HeaderFor(kHost, path));
        const ResponseHead& head = connection.ReadHead(cookies_, path);

        const std::int32_t status = head.status;
        const bool redirect = (status >= 300 && status <= 399 && status != 304) || head.location;
        const bool success = !redirect && status >= 200 && status <= 299;
        // Only a 1xx other than 100 gets here; its final response would still
        // follow. Neither it nor a 304 has a body, whatever its headers say:
        // waiting for one would stall a kept-alive connection for the failure
        // body's 2000 ms and end the run below HTTP.
        const bool interim = status >= 100 && status <= 199;
        if (!interim && status != 204 && status != 304)
            connection.ReadBody(head, success ? &body : nullptr, !success);
        if (interim || head.close || connection.HostClosed())
            connection.Close();
        if (!success)
            throw HttpStatusFailure(status, head.statusLine);
    } catch (const HttpStatusFailure&) {
        body.clear();
        throw;
    } catch (...) {
        connection.Close();
        body.clear();
        throw;
    }
}

void HttpClient::Abort() noexcept
{
    abortRequested_.store(true);
    connection_->PostAbort();
}

}  // namespace orrindale
