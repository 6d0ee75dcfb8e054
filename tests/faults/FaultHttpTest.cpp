// The HTTP client against hosts that misbehave on purpose: responses without
// end, malformed chunk sizes, a reset in the middle of a body. Each ends in the
// outcome the client promises, promptly, with memory held to the client's bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FetchOutcome.h"
#include "HttpCases.h"
#include "HttpClient.h"
#include "LoopbackServer.h"
#include "ResourceUse.h"
#include "StoreAddress.h"

namespace orrindale {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using Reply = LoopbackServer::Reply;
using Then = Reply::Then;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1 << 20;

using Kind = test::FetchOutcome::Kind;

// One Fetch, aborted from another thread if it has not returned within limit (a
// hang then shows as Kind::Aborted instead of a stuck test).
test::FetchOutcome Fetch(HttpClient& client, std::chrono::milliseconds limit = 30s)
{
    test::FetchWatchdog watchdog;
    return test::Fetch(client, watchdog, store::HeaderPath(10), limit);
}

// ---- Responses without end ----

struct EndlessCase {
    const char* name;
    std::string head;       // sent once
    std::string repeated;   // then sent again and again until the client gives up
    std::size_t growthMiB;  // most the peak resident memory may grow (plain build)
    TransportError reason;
};

// A chunked body of 64 KiB chunks that never ends.
std::string Chunk64K()
{
    return "10000\r\n" + std::string(64 * 1024, 'c') + "\r\n";
}

TEST(FaultHttpTest, EndlessResponsesEndBelowHttpAtTheirBound)
{
    const std::string headerLine = "X-Fill: " + std::string(1000, 'h') + "\r\n";
    const std::vector<EndlessCase> cases = {
        {"endless header block", "HTTP/1.1 200 OK\r\n", headerLine, 32, TransportError::HeaderBeyondBound},
        {"endless header line", "HTTP/1.1 200 OK\r\nX-Long: ", std::string(4096, 'l'), 32,
         TransportError::LineBeyondBound},
        {"endless status line", "HTTP/1.1 200 ", std::string(4096, 's'), 32, TransportError::LineBeyondBound},
        {"endless interim responses", "", "HTTP/1.1 100 Continue\r\n" + headerLine + "\r\n", 32,
         TransportError::HeaderBeyondBound},
        {"Content-Length of 10 GB", "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\n",
         std::string(64 * 1024, 'b'), 16, TransportError::BodyBeyondBound},
        {"endless chunked body", test::Chunked("200 OK", ""), Chunk64K(), 150, TransportError::BodyBeyondBound},
        {"endless chunk extension", test::Chunked("200 OK", "4;"), std::string(4096, 'e'), 32,
         TransportError::LineBeyondBound},
        {"endless chunk trailer", test::Chunked("200 OK", "2\r\nok\r\n0\r\n"), headerLine, 32,
         TransportError::TrailerBeyondBound},
    };
    // "Endless" ends here, so that a client without its bound fails the test
    // instead of taking the machine's memory: four times the body bound, far
    // beyond any bound plus what the sockets hold in between.
    constexpr std::uint64_t kPeerGivesUp = 4 * ResponseLimits{}.body;
    // Under AddressSanitizer freed blocks wait in quarantine and every byte has
    // its shadow: the bound only shows that memory stops growing at all.
    const std::size_t slack = test::UnderAddressSanitizer() ? 3 : 1;

    for (const EndlessCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<std::uint64_t> sent{0};
        std::atomic<bool> finished{false};
        LoopbackServer peer([&](std::string_view, LoopbackServer::Sink& sink) {
            if (sink.Send(c.head))
                while (sink.Sent() < kPeerGivesUp && sink.Send(c.repeated)) {}
            sent = sink.Sent();
            finished = true;
            return LoopbackServer::After::Close;
        });
        HttpClient client(HttpClient::Endpoint{"127.0.0.1", peer.Port()});
        HttpClient::Hold hold(client);

        const bool peakReset = test::ResetPeakRss();
        const std::size_t before = test::PeakRssBytes();
        const test::FetchOutcome outcome = Fetch(client);
        const std::size_t growth = test::PeakRssBytes() - before;

        EXPECT_EQ(outcome.kind, Kind::Transport);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_LT(outcome.took, 20s);
        if (peakReset) {
            EXPECT_LT(growth, c.growthMiB * slack * kMiB) << "peak resident memory grew by " << growth / kMiB << " MiB";
        }
        // The client gave up, and closed the connection, before the host did.
        const auto deadline = Clock::now() + 10s;
        while (!finished && Clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(finished) << "the client kept the connection open";
        EXPECT_LT(sent.load(), kPeerGivesUp);
    }
}

// A failure's body is never kept, so its size bounds nothing: it is read and
// dropped as it arrives, whatever its length, and the connection then serves
// the next request as after any failure status (or closes, for a body that
// runs up to the close).
TEST(FaultHttpTest, FailureBodyOfAnyLengthIsDrainedAndTheRunGoesOn)
{
    constexpr std::uint64_t kBody = 100 * kMiB;  // beyond the bound a success's body is held to
    static_assert(kBody > ResponseLimits{}.body);
    const std::string piece(64 * 1024, 'f');
    const std::string chunk = Chunk64K();
    struct Case {
        const char* name;
        std::string head;
        const std::string& repeated;  // sent until kBody bytes of it are out
        std::string end;              // then this
        bool keepsConnection;
    };
    const std::vector<Case> cases = {
        {"404 with a Content-Length of 100 MB",
         "HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n", piece, "", true},
        {"chunked 404 of 100 MB", test::Chunked("404 Not Found", ""), chunk, "0\r\n\r\n", true},
        {"503 of 100 MB up to the close", "HTTP/1.1 503 Busy\r\n\r\n", piece, "", false},
    };
    const std::size_t slack = test::UnderAddressSanitizer() ? 3 : 1;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> answered{0};
        std::atomic<std::uint64_t> sent{0};
        LoopbackServer peer([&](std::string_view, LoopbackServer::Sink& sink) {
            if (answered++ > 0) {
                sink.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npict");
                return LoopbackServer::After::KeepOpen;
            }
            if (sink.Send(c.head))
                while (sink.Sent() < kBody && sink.Send(c.repeated)) {}
            sink.Send(c.end);
            sent = sink.Sent();
            return c.keepsConnection ? LoopbackServer::After::KeepOpen : LoopbackServer::After::Close;
        });
        HttpClient client(HttpClient::Endpoint{"127.0.0.1", peer.Port()});
        HttpClient::Hold hold(client);

        const bool peakReset = test::ResetPeakRss();
        const std::size_t before = test::PeakRssBytes();
        const test::FetchOutcome failure = Fetch(client);
        const std::size_t growth = test::PeakRssBytes() - before;
        EXPECT_EQ(failure.kind, Kind::Status);
        EXPECT_EQ(failure.code, c.keepsConnection ? 404 : 503);
        EXPECT_GE(sent.load(), kBody) << "the client gave up before the whole body was in";
        if (peakReset) {
            EXPECT_LT(growth, 32 * slack * kMiB) << "peak resident memory grew by " << growth / kMiB << " MiB";
        }

        const test::FetchOutcome next = Fetch(client);
        EXPECT_EQ(next.kind, Kind::Body);
        EXPECT_EQ(next.body, "pict");
        EXPECT_EQ(peer.ConnectionCount(), c.keepsConnection ? 1u : 2u);
    }
}

// A Content-Length beyond the body bound fails before a byte of the body is
// read, however long the host takes to send it.
TEST(FaultHttpTest, ContentLengthOf10GBFailsAtOnce)
{
    LoopbackServer server([](const LoopbackServer::Request&) {
        return Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\nstart of the body",
                          Then::StallForever);
    });
    HttpClient client(HttpClient::Endpoint{"127.0.0.1", server.Port()});
    HttpClient::Hold hold(client);
    const test::FetchOutcome outcome = Fetch(client);
    // The host sends nothing more: only the length itself can have failed it,
    // before the test's limit would have aborted the wait.
    EXPECT_EQ(outcome.kind, Kind::Transport);
    EXPECT_EQ(outcome.reason, TransportError::BodyBeyondBound);
}

// ---- A malformed chunk size ----

// The reader's tests hold every chunk size line to its grammar; over a socket,
// a malformed one fails the exchange at once, also in a failure's body, which
// the connection would otherwise wait for until the host had been silent for
// the failure body's wait.
TEST(FaultHttpTest, MalformedChunkSizeFailsAtOnce)
{
    for (const char* status : {"200 OK", "404 Not Found"}) {
        SCOPED_TRACE(status);
        LoopbackServer server([&](const LoopbackServer::Request&) {
            return Reply::Raw(test::Chunked(status, "0x4\r\npict\r\n"), Then::StallForever);
        });
        HttpClient client(HttpClient::Endpoint{"127.0.0.1", server.Port()});
        HttpClient::Hold hold(client);
        const test::FetchOutcome outcome = Fetch(client, 10s);
        // The host sends nothing more: the failure came before the failure
        // body's wait ran out (that would be FailureBodyStalled) and before
        // the test's limit (Aborted).
        EXPECT_EQ(outcome.kind, Kind::Transport);
        EXPECT_EQ(outcome.reason, TransportError::BadChunkSize);
    }
}

// ---- A line that reaches its bound and then stalls ----

// A status, header or chunk size line of 16385 bytes can only fail: it fails as
// soon as those bytes are in, also when they come in pieces and the host then
// sends nothing more. A line of 16384 bytes, or one that far with a CR after
// it, may still end well, so the client goes on waiting for it.
TEST(FaultHttpTest, LineAtItsBoundWithoutItsEndFailsAtOnce)
{
    const std::string statusStart = "HTTP/1.1 200 ";
    const std::string headerStart = "HTTP/1.1 200 OK\r\nX-Fill: ";
    const std::string chunkStart = test::Chunked("404 Not Found", "4;");
    // A line of `length` bytes (counted from its first byte) after the start
    // of the response, which holds the line's first `lineBefore` bytes.
    const auto line = [](const std::string& start, std::size_t lineBefore, std::size_t length) {
        return start + std::string(length - lineBefore, 'x');
    };
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // sent 50 ms apart, then nothing more
        bool fails;
    };
    const std::string header16385 = line(headerStart, 8, 16385);
    const std::vector<Case> cases = {
        {"status line of 16385 bytes", {line(statusStart, 13, 16385)}, true},
        {"header line of 16385 bytes", {header16385}, true},
        {"header line of 16385 bytes in pieces", {header16385.substr(0, 9000), header16385.substr(9000)}, true},
        {"chunk size line of 16385 bytes, 404", {line(chunkStart, 2, 16385)}, true},
        {"header line of 16384 bytes", {line(headerStart, 8, 16384)}, false},
        {"header line of 16384 bytes and its CR", {line(headerStart, 8, 16384) + "\r"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&c](const LoopbackServer::Request&) {
            Reply reply;
            for (const std::string& piece : c.pieces)
                reply.steps.push_back({reply.steps.empty() ? 0ms : 50ms, piece});
            reply.then = Then::StallForever;
            return reply;
        });
        HttpClient client(HttpClient::Endpoint{"127.0.0.1", server.Port()});
        HttpClient::Hold hold(client);
        // Aborted means the client was still waiting when the limit came. The
        // host sends nothing more: a line that can only fail must fail on what
        // came, or the client would wait until the limit as well.
        const test::FetchOutcome outcome = Fetch(client, c.fails ? 10s : 1500ms);
        EXPECT_EQ(outcome.kind, c.fails ? Kind::Transport : Kind::Aborted)
            << (c.fails ? "the client waited for more of a line that could only fail" : "");
        if (c.fails) {
            EXPECT_EQ(outcome.reason, TransportError::LineBeyondBound);
        }
    }
}

// ---- A reset in the middle of a body ----

// Whatever arrived before the reset, the body is not taken as complete: a reset
// is a failure below HTTP, also where a close would end the body (one that
// runs to the close).
TEST(FaultHttpTest, ResetInTheMiddleOfABodyIsAFailureBelowHttp)
{
    const std::string part(5000, 'p');
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"200 with Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + part},
        {"200 chunked", test::Chunked("200 OK", "186a0\r\n") + part},
        {"200 up to the close", "HTTP/1.1 200 OK\r\n\r\n" + part},
        {"404 with Content-Length", "HTTP/1.1 404 Not Found\r\nContent-Length: 100000\r\n\r\n" + part},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string& partial = bytes;
        LoopbackServer server([&partial](const LoopbackServer::Request&) {
            Reply reply;
            reply.steps = {{0ms, partial}, {100ms, ""}};  // the client reads the part before the reset
            reply.then = Then::Reset;
            return reply;
        });
        HttpClient client(HttpClient::Endpoint{"127.0.0.1", server.Port()});
        HttpClient::Hold hold(client);
        const test::FetchOutcome outcome = Fetch(client);
        EXPECT_EQ(outcome.kind, Kind::Transport);
        EXPECT_EQ(outcome.reason, TransportError::Receive);
    }
}

}  // namespace
}  // namespace orrindale
