#include "HttpClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "RequestFields.h"

namespace orrindale {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Bytes asked of the socket per read.
constexpr std::size_t kReadChunk = 64 * 1024;
// A wait without a time limit: a kept body's, a head's.
constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();

}  // namespace

// The socket side of one kept-alive connection, which feeds a ResponseReader.
//
// Every socket operation is asynchronous and the calling thread runs the
// io_context until it completes: that keeps the flow linear while letting
// Abort (posted from any thread) close the socket, which completes the
// operation in flight at once. Completion handlers only write the members
// below, so nothing outlives a Fetch on the stack.
class HttpClient::Connection {
public:
    Connection(Endpoint endpoint, const std::atomic<AbortSignal*>& holder)
        : endpoint_(std::move(endpoint)), holder_(holder)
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
        if (!Kept())
            Open();
    }

    // Whether the kept-alive connection is fit for the next request; one
    // that is not is closed.
    bool Kept()
    {
        if (open_ && (awaiting_ || !IdleAndIntact()))
            Close();
        return open_;
    }

    // A request was sent whose answer has not been read.
    bool Awaiting() const noexcept { return awaiting_; }

    void Send(std::string_view path, std::string_view cookie)
    {
        request_.clear();
        request_ += "GET ";
        request_ += path;
        request_ += " HTTP/1.1\r\nHost: ";
        request_ += kHost;
        request_.append("\r\n").append(kFixedRequestFields);
        if (!cookie.empty()) {
            request_ += "Cookie: ";
            request_ += cookie;
            request_ += "\r\n";
        }
        request_ += "\r\n";

        // A request fits the socket's send buffer: written at once, it spares
        // a trip through the io_context. The rest, if any, goes the long way,
        // when Receive runs the io_context: sending never waits for the host.
        beast::error_code error;
        const std::size_t written = stream_.socket().write_some(net::buffer(request_), error);
        if (error && error != net::error::would_block && error != net::error::try_again)
            throw TransportFailure(TransportError::Send, error.message());
        awaiting_ = true;
        if (!error && written == request_.size())
            return;

        stream_.expires_never();
        sendDone_ = false;
        sending_ = true;
        net::async_write(stream_, net::buffer(request_) + (error ? 0 : written),
                         [this](beast::error_code ec, std::size_t) {
                             sendError_ = ec;
                             sendDone_ = true;
                         });
    }

    // Reads the response to the request just sent, up to its end or to the
    // host's close: its reader tells what it needs and the socket brings it.
    // A dropped body may keep the connection waiting for limited time only.
    void Receive(Response& response)
    {
        FinishSending();
        ResponseReader& reader = response.Reader();
        const auto wait = response.Limits().failureBodyWait;
        for (;;) {
            if (input_.size() > 0) {
                const auto* data = static_cast<const char*>(input_.data().data());
                input_.consume(reader.Feed(std::string_view(data, input_.size())));
            }
            if (reader.Next() == ResponseReader::Need::Done) {
                awaiting_ = false;
                return;
            }
            // A kept body goes straight from the socket into place once the
            // bytes read with the head are used up.
            const std::chrono::milliseconds limit = reader.DroppingBody() ? wait : kNoLimit;
            if (Bytes* direct = reader.DirectBody(); direct && input_.size() == 0) {
                const std::size_t old = direct->size();
                const std::size_t room =
                    static_cast<std::size_t>(std::min<std::uint64_t>(reader.BodyLeft(), kReadChunk));
                direct->resize(old + room);
                const std::size_t n = ReadSome(net::buffer(direct->data() + old, room), limit);
                direct->resize(old + n);
                if (n == 0)
                    reader.Close();
                else
                    reader.Appended(n);
                continue;
            }
            if (Fill(limit) == 0) {
                reader.Close();
                awaiting_ = false;
                return;
            }
        }
    }

    void Close() noexcept
    {
        stream_.close();
        input_.clear();
        open_ = false;
        awaiting_ = false;
        // The close completes a write in flight at once; its handler must run
        // now, not in the middle of the next request's.
        if (sending_) {
            try {
                RunUntil(sendDone_);
            } catch (...) {}
            sending_ = false;
        }
    }

    // Called from any thread once a run's signal is raised: the io_context
    // carries the close over to the thread running the request, so the socket
    // is only touched there. A close already posted and not yet run does for
    // this abort too (it tests the signal when it runs); the look-up is woken
    // every time, since it waits outside the io_context.
    void PostAbort() noexcept
    {
        if (!abortPosted_.exchange(true)) {
            try {
                net::post(ioc_, [this] {
                    abortPosted_.store(false);
                    if (!Aborted())
                        return;  // not for the current holder: nothing to abandon
                    stream_.close();
                });
            } catch (...) {
                abortPosted_.store(false);
            }
        }
        std::lock_guard<std::mutex> lock(lookupMutex_);
        if (lookup_)
            lookup_->Wake();
    }

private:
    // Only on the holder's own thread.
    bool Aborted() const noexcept
    {
        const AbortSignal* signal = holder_.load();
        return signal && signal->Raised();
    }

    void ThrowIfAborted() const
    {
        if (Aborted())
            throw RequestAborted();
    }

    // The rest of a request the socket did not take at once.
    void FinishSending()
    {
        if (!sending_)
            return;
        RunUntil(sendDone_);
        sending_ = false;
        ThrowIfAborted();
        if (sendError_)
            throw TransportFailure(TransportError::Send, sendError_.message());
    }

    void RunOne()
    {
        if (ioc_.stopped())
            ioc_.restart();
        ioc_.run_one();
    }

    void RunUntil(const bool& done)
    {
        while (!done)
            RunOne();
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
            throw TransportFailure(TransportError::Connect, opError_.message());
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
            addresses = lookup_->Wait([this] { return Aborted(); });
        } catch (const std::exception& failure) {
            EndLookup();
            throw TransportFailure(TransportError::NameLookup, endpoint_.address + ": " + failure.what());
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
            throw TransportFailure(TransportError::NameLookup, endpoint_.address);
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

    // Reads once into buffer, waiting at most limit; 0 at the end of the stream.
    std::size_t ReadSome(net::mutable_buffer buffer, std::chrono::milliseconds limit)
    {
        if (limit != kNoLimit)
            stream_.expires_after(limit);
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
            throw TransportFailure(TransportError::FailureBodyStalled);
        if (opError_)
            throw TransportFailure(TransportError::Receive, opError_.message());
        return opBytes_;
    }

    std::size_t Fill(std::chrono::milliseconds limit)
    {
        const std::size_t n = ReadSome(input_.prepare(kReadChunk), limit);
        input_.commit(n);
        return n;
    }

    const Endpoint endpoint_;
    std::optional<tcp::endpoint> numeric_;  // set when endpoint_ needs no resolution
    const std::atomic<AbortSignal*>& holder_;
    std::atomic<bool> abortPosted_{false};

    net::io_context ioc_{1};            // run only by the thread calling Fetch
    std::mutex lookupMutex_;            // guards lookup_ against an abort's wake
    std::optional<NameLookup> lookup_;  // the host's name, at each new connection
    beast::tcp_stream stream_{ioc_};    // the connection, with the failure body's read timer
    beast::flat_buffer input_;          // bytes read but not yet parsed; kept across requests
    std::string request_;               // the request being sent; capacity kept across requests
    bool open_ = false;
    bool awaiting_ = false;  // a request went out whose answer has not been read

    // The rest of a request that the socket did not take at once.
    bool sending_ = false;
    bool sendDone_ = false;
    beast::error_code sendError_;

    // The result of the one operation in flight.
    bool opDone_ = false;
    beast::error_code opError_;
    std::size_t opBytes_ = 0;
};

HttpClient::HttpClient() : HttpClient(Endpoint{std::string(kHost), kPort})
{}

HttpClient::HttpClient(Endpoint endpoint)
    : connection_(std::make_unique<Connection>(std::move(endpoint), holder_))
{}

HttpClient::~HttpClient() = default;

HttpClient::Hold::Hold(HttpClient& client, AbortSignal& abort) : client_(client), lock_(client.holdMutex_)
{
    std::lock_guard<std::mutex> lock(client_.holderMutex_);
    client_.holder_.store(&abort);
}

HttpClient::Hold::Hold(HttpClient& client) : Hold(client, own_)
{}

HttpClient::Hold::~Hold()
{
    if (client_.connection_->Awaiting())
        client_.connection_->Close();
    client_.sendAhead_ = nullptr;
    std::lock_guard<std::mutex> lock(client_.holderMutex_);
    client_.holder_.store(nullptr);
}

HttpClient::Outcome HttpClient::Fetch(std::string_view path, Bytes& body)
{
    body.clear();
    Send(path);
    return Receive(body);
}

bool HttpClient::Aborted() const noexcept
{
    const AbortSignal* signal = holder_.load();
    return signal && signal->Raised();
}

void HttpClient::Send(std::string_view path)
{
    Connection& connection = *connection_;
    sendAhead_ = nullptr;
    try {
        if (Aborted())
            throw RequestAborted();
        connection.Ready();
        path_.assign(path);
        connection.Send(path_, cookies_.HeaderFor(kHost, path_));
    } catch (...) {
        connection.Close();
        throw;
    }
}

bool HttpClient::SendAhead(std::string_view path) noexcept
{
    Connection& connection = *connection_;
    sendAhead_ = nullptr;
    try {
        if (Aborted() || !connection.Kept())
            return false;
        path_.assign(path);
        connection.Send(path_, cookies_.HeaderFor(kHost, path_));
    } catch (...) {
        connection.Close();
        sendAhead_ = std::current_exception();
    }
    return true;
}

HttpClient::Outcome HttpClient::Receive(Bytes& body)
{
    body.clear();
    Connection& connection = *connection_;
    try {
        if (sendAhead_)
            std::rethrow_exception(std::exchange(sendAhead_, nullptr));
        if (Aborted())
            throw RequestAborted();
        if (!connection.Awaiting())
            throw std::logic_error("no request to answer");
        response_.Start(cookies_, kHost, path_, body);
        connection.Receive(response_);
        if (!response_.KeepsConnection())
            connection.Close();
        if (!response_.Received())
            body.clear();
        return {response_.Received(), response_.Status()};
    } catch (...) {
        connection.Close();
        body.clear();
        throw;
    }
}

void HttpClient::Abort(AbortSignal& run) noexcept
{
    run.Raise();
    connection_->PostAbort();
}

void HttpClient::Abort() noexcept
{
    {
        std::lock_guard<std::mutex> lock(holderMutex_);
        AbortSignal* signal = holder_.load();
        if (!signal)
            return;
        signal->Raise();
    }
    connection_->PostAbort();
}

}  // namespace orrindale
