/*
 * Drives an HttpClient over loopback sockets against a scripted LoopbackServer and checks both
 * what Fetch gives back and what the server recorded. A test builds a list of replies, a server
 * that plays them, a client aimed at that server's port, and a Hold on the client under which the
 * fetches run. The client carries its cookies and its idle connection from one Hold to the next,
 * so the order of requests matters and the table tests build a new server and client for each
 * case. Aborts come either from a second thread while a worker sits in Fetch, or between requests,
 * and are checked by which holder they end. Connection indexes and close times in the server's
 * record show whether a connection was reused and which side ended it.
 */
#include "FetchOutcome.h"
#include "FetchWatchdog.h"
#include "HttpCases.h"
#include "HttpClient.h"
#include "LoopbackServer.h"
#include "StoreAddress.h"
#include "TestNameServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace orrindale {
namespace {

using namespace std::chrono_literals;
using test::Aborted;
using test::Body;
using test::Chunked;
using test::FetchWatchdog;
using test::LoopbackServer;
using test::Status;
using test::TestNameServer;
using test::Transport;
using Outcome = test::FetchOutcome;
using Reply = LoopbackServer::Reply;
using Then = Reply::Then;
using Step = LoopbackServer::Step;
using SteadyClock = std::chrono::steady_clock;

// Goes through the same path builder for all requests here, so appid 10 gives
// /v/gfx/apps/10/header.jpg, the text RequestBytesAreExact spells out in full.
std::string PathOf(int appid)
{
    return store::HeaderPath(appid);
}

// The cast drops the fraction of a millisecond, so a lower-bound check on the result cannot pass
// by rounding up.
std::chrono::milliseconds Since(SteadyClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

// Polls until done() holds or the time is up.
template <class Done> bool Eventually(Done done, std::chrono::milliseconds timeout = 5s)
{
    const auto deadline = SteadyClock::now() + timeout;
    // The condition is tried before the clock is read, so one that already holds succeeds whatever
    // the timeout. It is tried once more after the last sleep, so the wait may overrun the
    // deadline by about one 10 ms pause.
    while (!done()) {
        if (SteadyClock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Plays replies in order, one per request whatever the connection; a request
// beyond the script gets a 599 so the test sees it.
LoopbackServer::Script Script(std::vector<Reply> replies)
{
    // The position sits behind a shared pointer so that copies of the handler advance one common
    // counter, and so that the lambda, whose call operator is const, can still change it.
    auto next = std::make_shared<std::size_t>(0);
    return [replies = std::move(replies), next](const LoopbackServer::Request&) {
        // With two replies, requests one and two read positions 0 and 1; a third finds the
        // position at 2, gets the 599 and leaves the position where it is.
        return *next < replies.size() ? replies[(*next)++] : Reply::Http(599, "beyond the script");
    };
}

// Each step pairs a delay with the bytes sent after it, which lets a test place pauses anywhere in
// a response. What happens after the last step is up to then, and by default the connection stays
// open.
Reply WithSteps(std::vector<Step> steps, Then then = Then::KeepOpen)
{
    Reply reply;
    reply.steps = std::move(steps);
    reply.then = then;
    return reply;
}

// A reply that begins with head and then sends a byte every 400 ms for 10 s
// before it stalls for ever: never silent for a failure body's 2000 ms wait.
Reply Trickle(const std::string& head)
{
    std::vector<Step> steps = {{0ms, head}};
    // 25 steps of 400 ms make the 10 s. In the abort test the head promises 100 body bytes and
    // brings 7, so with these 25 the body stands at 32 and is still unfinished when the bytes run
    // out.
    for (int i = 0; i < 25; ++i)
        steps.push_back({400ms, "x"});
    return WithSteps(std::move(steps), Then::StallForever);
}

// Works on its own copy of the reply, so a ready-made one such as Reply::Http can be given another
// ending in the middle of a table row. The underscore keeps the name apart from the Then alias.
Reply Then_(Reply reply, Then then)
{
    reply.then = then;
    return reply;
}

// One Fetch, which must return within limit; a failure passes no body on.
Outcome Fetch(HttpClient& client, const std::string& path, std::chrono::milliseconds limit = 20s)
{
    // Each call has a watchdog of its own, so a worker thread and the test's main thread can both
    // fetch without sharing one.
    FetchWatchdog watchdog;
    const Outcome outcome = test::Fetch(client, watchdog, path, limit);
    EXPECT_FALSE(outcome.tooSlow) << "Fetch did not return within " << limit.count() << " ms";
    // Other kinds are left to the caller's comparison; a Status outcome is checked here so that
    // each test which meets a failure status also proves that its body was held back.
    if (outcome.kind == Outcome::Kind::Status) {
        EXPECT_TRUE(outcome.body.empty()) << "a failure body is not passed on";
    }
    return outcome;
}

// A mismatch is reported without ending the test, so the checks on the server's record still run
// and help to explain it.
void ExpectOutcome(const Outcome& actual, const Outcome& expected)
{
    EXPECT_TRUE(test::Matches(actual, expected)) << "got " << actual << ", expected " << expected;
}

// Gives a numeric address and no resolver, which keeps the test name server out of the tests that
// are not about look-ups.
HttpClient::Endpoint Local(const LoopbackServer& server)
{
    return {"127.0.0.1", server.Port()};
}

// The Cookie line of a recorded request, or "" when it has none.
std::string CookieLineOf(const std::string& raw)
{
    // Searching with the line break in front matches only at the start of a header line, not
    // inside another header's value.
    const auto start = raw.find("\r\nCookie: ");
    if (start == std::string::npos)
        return {};
    // The search for the end skips the two bytes of the leading line break, or it would find that
    // one again. The value starts 10 bytes in: 2 for the break and 8 for "Cookie: ". For a match
    // at 0 with the value a=1, the end is at 13 and the length is 13 - 0 - 10 = 3.
    const auto end = raw.find("\r\n", start + 2);
    return raw.substr(start + 10, end - start - 10);
}

// A cookie line the host spoils with a bare CR ("a=b<CR>X-Injected: 1") adds
// nothing to the request after it.
TEST(HttpClientTest, RequestBytesAreExact)
{
    LoopbackServer server(Script({
        Reply::Http(200, "first", {{"Set-Cookie", "sid=abc123; Path=/"}, {"Set-Cookie", "a=b\rX-Injected: 1; Path=/"}}),
        Reply::Http(200, "second"),
    }));
    HttpClient client(Local(server));
    HttpClient::Hold hold(client);

    ExpectOutcome(Fetch(client, PathOf(10)), Body("first"));
    ExpectOutcome(Fetch(client, PathOf(999999)), Body("second"));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The comparison is of the whole head, so a change in header order, spelling or spacing fails
    // here, as does any extra header. No Cookie line appears because no answer has come yet.
    EXPECT_EQ(requests[0].raw, "GET /v/gfx/apps/10/header.jpg HTTP/1.1\r\n"
                               "Host: cdn.steampowered.com\r\n"
                               "Accept: text/html, */*\r\n"
                               "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                               "\r\n");
    // The cookie goes last and without its attributes. The spoiled cookie is dropped as a whole:
    // neither a=b nor the text after the bare CR turns up.
    EXPECT_EQ(requests[1].raw, "GET /v/gfx/apps/999999/header.jpg HTTP/1.1\r\n"
                               "Host: cdn.steampowered.com\r\n"
                               "Accept: text/html, */*\r\n"
                               "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                               "Cookie: sid=abc123\r\n"
                               "\r\n");
    EXPECT_EQ(requests[1].connection, 0);
}

// Every case of the table, sent by a host that then closes the connection
// where the reader waits for more and keeps it open where it is done (a client
// that waits on then hangs); and the ways of sending that the table has no
// column for.
TEST(HttpClientTest, OutcomesOfResponses)
{
    std::vector<std::tuple<std::string, Reply, Outcome>> cases;
    for (const test::HttpCase& c : test::HttpCases())
        cases.emplace_back(c.name, Reply::Raw(c.bytes, c.EndsAtTheClose() ? Then::Close : Then::KeepOpen),
                           c.Expected());
    // The pieces break inside the status code, inside a header name and inside the body, so a
    // parser that expects any of them in one read fails. The first 100 also has a header of its
    // own, which must be skipped with it; the 5 bytes then join up as "hel" and "lo".
    cases.emplace_back("two 100s in pieces then 200",
                       WithSteps({{0ms, "HTTP/1.1 100 Continue\r\nX-A: b\r\n\r\n"},
                                  {50ms, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 20"},
                                  {50ms, "0 OK\r\nContent-Le"},
                                  {50ms, "ngth: 5\r\n\r\nhel"},
                                  {50ms, "lo"}}),
                       test::Body("hello"));
    cases.emplace_back("reset before answering", Reply::Raw("", Then::Reset), test::Transport(TransportError::Receive));

    for (const auto& [name, reply, expected] : cases) {
        SCOPED_TRACE(name);
        // The script holds a single reply, so a followed redirect or a retry would draw the 599
        // and would also raise the request count checked below.
        LoopbackServer server(Script({reply}));
        HttpClient client(Local(server));
        HttpClient::Hold hold(client);
        ExpectOutcome(Fetch(client, PathOf(7)), expected);
        EXPECT_EQ(server.Requests().size(), 1u) << "nothing is followed or retried";
    }
}

TEST(HttpClientTest, BodyUpToCloseIsBounded)
{
    constexpr std::size_t kMaxBody = ResponseLimits{}.body;
    // The response has no Content-Length, so its size is known only once the connection closes and
    // the bound has to be kept while reading. Exactly the bound must pass and one byte more must
    // fail, which pins the comparison to the byte.
    for (const std::size_t size : {kMaxBody, kMaxBody + 1}) {
        SCOPED_TRACE(size);
        LoopbackServer server([size](const LoopbackServer::Request&) {
            return Reply::Raw("HTTP/1.1 200 OK\r\n\r\n" + std::string(size, 'x'), Then::Close);
        });
        HttpClient client(Local(server));
        HttpClient::Hold hold(client);
        Bytes body;
        if (size <= kMaxBody) {
            HttpClient::Outcome outcome;
            // Calls the client directly rather than through the helper, so the length of the
            // received body can be compared without a copy of the expected text.
            ASSERT_NO_THROW(outcome = client.Fetch(PathOf(1), body));
            EXPECT_TRUE(outcome.received);
            EXPECT_EQ(body.size(), size);
        } else {
            try {
                client.Fetch(PathOf(1), body);
                ADD_FAILURE() << "a body beyond the bound was taken";
            } catch (const TransportFailure& failure) {
                // Only a TransportFailure is caught; an exception of another type leaves the loop
                // and fails the test.
                EXPECT_EQ(failure.Reason(), TransportError::BodyBeyondBound);
            }
        }
    }
}

TEST(HttpClientTest, RefusedConnectionIsAFailureBelowHttp)
{
    std::uint16_t port;
    {
        // The server exists just long enough to be given a port. The number is read before the
        // scope ends, and after that nobody listens there, so the connection is refused instead of
        // left hanging.
        LoopbackServer gone([](const LoopbackServer::Request&) { return Reply::Http(200); });
        port = gone.Port();
    }
    HttpClient client({"127.0.0.1", port});
    HttpClient::Hold hold(client);
    ExpectOutcome(Fetch(client, PathOf(1)), Transport(TransportError::Connect));
}

TEST(HttpClientTest, ResolvesAHostName)
{
    LoopbackServer server(Script({Reply::Http(200, "named")}));
    // No resolver is passed, so this look-up uses the client's own rather than TestNameServer.
    HttpClient client({"localhost", server.Port()});
    HttpClient::Hold hold(client);
    ExpectOutcome(Fetch(client, PathOf(1)), Body("named"));
    ASSERT_EQ(server.Requests().size(), 1u);
    // The Host header names the store even though the connection went to localhost: the endpoint
    // decides where to connect, not what the request says.
    EXPECT_NE(server.Requests()[0].raw.find("\r\nHost: " + std::string(store::kHost) + "\r\n"), std::string::npos);
}

// A name server that never answers holds neither an abort nor the next holder:
// the system's resolver cannot be interrupted, so the client walks away from it.
TEST(HttpClientTest, AbortLeavesAHungLookupBehindAndTheNextHolderLooksUpAnew)
{
    LoopbackServer server(Script({Reply::Http(200, "named")}));
    TestNameServer names(1);  // the first look-up hangs
    HttpClient client({"image-host.test", server.Port(), names.Resolver()});
    Outcome outcome;
    {
        HttpClient::Hold hold(client);
        std::thread worker([&] { outcome = Fetch(client, PathOf(1)); });
        // Waiting for the look-up to start makes the abort land inside it. Without this the abort
        // could come before the worker's request had begun, which is a different case.
        ASSERT_TRUE(Eventually([&] { return names.Started() == 1; }));
        client.Abort();
        worker.join();  // the name server answers nothing before the test ends: the abort returned first
        ExpectOutcome(outcome, Aborted());
    }
    // The abandoned look-up still hangs; the next holder's look-up is its own.
    HttpClient::Hold next(client);
    // This holder must neither inherit the abort nor wait for the stuck look-up; the name server
    // hangs for its first look-up and answers the second.
    ExpectOutcome(Fetch(client, PathOf(2)), Body("named"));
    EXPECT_EQ(names.Started(), 2);
    ASSERT_EQ(server.Requests().size(), 1u);
    // The one recorded request is the second run's, so the abandoned run sent nothing.
    EXPECT_EQ(server.Requests()[0].path, PathOf(2));
}

TEST(HttpClientTest, ALookupThatFailsIsAFailureBelowHttp)
{
    TestNameServer names(1);
    names.Release();  // the hanging look-up ends in a failure at once
    // Port 9 is not contacted: the look-up fails first, and the expected reason is NameLookup
    // rather than Connect.
    HttpClient client({"image-host.test", 9, names.Resolver()});
    HttpClient::Hold hold(client);
    ExpectOutcome(Fetch(client, PathOf(1)), Transport(TransportError::NameLookup));
}

// One row of the reuse table. A row with serverCloses also has newConnection, since a connection
// the server ended cannot carry a second request; newConnection alone means that the client must
// give the connection up itself.
struct ReuseCase {
    const char* name;
    Reply first;
    Outcome firstOutcome;
    bool newConnection;  // the second request goes out on a connection of its own
    bool serverCloses;   // the server, not the client, ends the first connection
};

TEST(HttpClientTest, ConnectionReuse)
{
    // The response is complete at once; the empty step then only delays the close by 300 ms. The
    // client has its body by then, so the close reaches a connection that is lying idle.
    Reply closesLater = Reply::Http(200, "a");
    closesLater.steps.push_back({300ms, ""});
    closesLater.then = Then::Close;

    // The rows turn on whether the end of the response is certain and whether either side asked to
    // close. A 204 or 304 ends with its head, so it needs no Content-Length to be reusable. In the
    // row with bytes beyond the response, one body byte is due and a whole second response follows
    // it; reuse would hand "stale" to the next request.
    const std::vector<ReuseCase> cases = {
        {"200 with Content-Length", Reply::Http(200, "a"), Body("a"), false, false},
        {"404 with Content-Length", Reply::Http(404, "<html>none</html>"), Status(404), false, false},
        {"404 chunked", Reply::Raw(Chunked("404 Not Found", "4\r\nnone\r\n0\r\n\r\n")), Status(404), false, false},
        {"302 with body", Reply::Http(302, "moved", {{"Location", "/x"}}), Status(302), false, false},
        {"304", Reply::Raw("HTTP/1.1 304 Not Modified\r\n\r\n"), Status(304), false, false},
        {"204", Reply::Raw("HTTP/1.1 204 No Content\r\n\r\n"), Body(""), false, false},
        {"100 then 200", Reply::Raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na"),
         Body("a"), false, false},
        {"200 chunked with trailer", Reply::Raw(Chunked("200 OK", "1\r\na\r\n0\r\nX-T: 1\r\n\r\n")), Body("a"), false,
         false},
        {"Connection: keep-alive", Reply::Http(200, "a", {{"Connection", "keep-alive"}}), Body("a"), false, false},
        {"Connection: close", Reply::Http(200, "a", {{"Connection", "close"}}), Body("a"), true, false},
        {"Connection: CLOSE", Reply::Http(200, "a", {{"Connection", "CLOSE"}}), Body("a"), true, false},
        {"Connection: Keep-Alive, Close", Reply::Http(200, "a", {{"Connection", "Keep-Alive, Close"}}), Body("a"), true,
         false},
        {"Proxy-Connection: close", Reply::Http(200, "a", {{"Proxy-Connection", "close"}}), Body("a"), true, false},
        {"404 with Connection: close", Reply::Http(404, "none", {{"Connection", "close"}}), Status(404), true, false},
        {"101 ends the connection", Reply::Raw("HTTP/1.1 101 Switching Protocols\r\n\r\n"), Status(101), true, false},
        {"bytes beyond the response",
         Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"),
         Body("a"), true, false},
        {"200 up to close", Reply::Raw("HTTP/1.1 200 OK\r\n\r\na", Then::Close), Body("a"), true, true},
        {"404 up to close", Reply::Raw("HTTP/1.1 404 Not Found\r\n\r\nnone", Then::Close), Status(404), true, true},
        {"short Content-Length then close", Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\na", Then::Close),
         Transport(TransportError::ClosedInBody), true, true},
        {"103 then 200", Reply::Raw("HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na"),
         Body("a"), false, false},
        {"server closes right after the response", Then_(Reply::Http(200, "a"), Then::Close), Body("a"), true, true},
        {"server resets right after the response", Then_(Reply::Http(200, "a"), Then::Reset), Body("a"), true, true},
        {"server closes the idle connection later", closesLater, Body("a"), true, true},
    };

    for (const ReuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(Script({c.first, Reply::Http(200, "second")}));
        HttpClient client(Local(server));
        HttpClient::Hold hold(client);

        ExpectOutcome(Fetch(client, PathOf(1)), c.firstOutcome);
        // Without this wait the second request could race the server's close. Waiting makes sure
        // that the client meets a connection already closed, and must open another instead of
        // failing.
        if (c.serverCloses) {
            // The host closed the connection while it was idle, before the next request.
            ASSERT_TRUE(Eventually([&] { return server.Connections()[0].closed != SteadyClock::time_point{}; }));
        }
        ExpectOutcome(Fetch(client, PathOf(2)), Body("second"));

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // A second connection has index 1 and this request is the first on it, index 0. On a
        // reused connection it is the other way round: connection 0, request index 1.
        EXPECT_EQ(requests[1].connection, c.newConnection ? 1 : 0);
        EXPECT_EQ(requests[1].indexOnConnection, c.newConnection ? 0 : 1);
        // Opening a new connection is not enough: the old one must be closed too, and by the
        // client, or it would stay open on the host.
        if (c.newConnection && !c.serverCloses) {
            ASSERT_TRUE(Eventually([&] { return server.Connections()[0].closed != SteadyClock::time_point{}; }));
            EXPECT_TRUE(server.Connections()[0].closedByPeer) << "the client closes the connection";
        }
        // A default time_point stands for a connection that is still open, so this shows that
        // reuse left it alone.
        if (!c.newConnection) {
            EXPECT_EQ(server.Connections()[0].closed, SteadyClock::time_point{});
        }
    }
}

// Three answers change the cookie store or leave it as it is, and the Cookie line of each
// following request shows the result. The two Holds on one client show that cookies belong to the
// client and outlive a run.
TEST(HttpClientTest, CookiesCarryOverAcrossRequestsAndRuns)
{
    LoopbackServer server(Script({
        // Stored whatever the status.
        Reply::Http(404, "none",
                    {{"Set-Cookie", "sid=abc; Path=/"},
                     {"Set-Cookie", "here=1"},  // default path: /v/gfx/apps/10
                     {"Set-cookie2", "p=\"1\"; Version=\"1\"; Path=\"/v\", q=\"2,3\"; Version=\"1\"; Path=\"/v\""}}),
        Reply::Http(200, "a", {{"Set-Cookie", "sid=; Path=/; Max-Age=0"}}),
        Reply::Http(200, "b"),
        Reply::Http(200, "c"),
    }));
    HttpClient client(Local(server));
    {
        HttpClient::Hold run(client);
        ExpectOutcome(Fetch(client, PathOf(10)), Status(404));
        ExpectOutcome(Fetch(client, PathOf(10)), Body("a"));
        ExpectOutcome(Fetch(client, PathOf(11)), Body("b"));
    }
    {
        HttpClient::Hold laterRun(client);
        ExpectOutcome(Fetch(client, PathOf(10)), Body("c"));
    }

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(CookieLineOf(requests[0].raw), "");
    // The cookies go out with the longest path first: here for /v/gfx/apps/10, then p and q for
    // /v, then sid for /. The one Set-cookie2 line yields two cookies, and their quotes are sent
    // back as received.
    EXPECT_EQ(CookieLineOf(requests[1].raw), "here=1; p=\"1\"; q=\"2,3\"; sid=abc");
    // This request is for appid 11, outside the path of here, and the second answer deleted sid
    // with Max-Age=0.
    EXPECT_EQ(CookieLineOf(requests[2].raw), "p=\"1\"; q=\"2,3\"");
    // Back under appid 10 in a later run, here is sent again, while sid stays deleted.
    EXPECT_EQ(CookieLineOf(requests[3].raw), "here=1; p=\"1\"; q=\"2,3\"");
}

// A host that sets many large cookies with new names on every answer: each
// request still carries under 8 KB of them, the newest among them; a cookie
// an interim head sets goes back too.
TEST(HttpClientTest, ACookieFloodKeepsEveryRequestHeadSmall)
{
    // 6 answers of 60 cookies give 360 different names. Each cookie has 4000 bytes of value, so
    // one answer's head is about 240 KB and must itself be accepted.
    constexpr int kAnswers = 6;
    constexpr int kPerAnswer = 60;
    std::vector<Reply> replies;
    for (int answer = 0; answer < kAnswers; ++answer) {
        std::string head = "HTTP/1.1 404 Not Found\r\n";
        for (int i = 0; i < kPerAnswer; ++i)
            head += "Set-Cookie: c" + std::to_string(answer) + "_" + std::to_string(i) + "=" + std::string(4000, 'v') +
                    "; Path=/\r\n";
        replies.push_back(Reply::Raw(head + "Content-Length: 0\r\n\r\n"));
    }
    replies.push_back(Reply::Raw("HTTP/1.1 103 Early Hints\r\nSet-Cookie: hint=1; Path=/\r\n\r\n"
                                 "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlast"));
    replies.push_back(Reply::Http(200, "after"));
    LoopbackServer server(Script(replies));
    HttpClient client(Local(server));
    HttpClient::Hold hold(client);
    for (int answer = 0; answer < kAnswers; ++answer)
        ExpectOutcome(Fetch(client, PathOf(answer)), Status(404));
    ExpectOutcome(Fetch(client, PathOf(kAnswers)), Body("last"));
    ExpectOutcome(Fetch(client, PathOf(kAnswers + 1)), Body("after"));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), kAnswers + 2u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string cookies = CookieLineOf(requests[i].raw);
        EXPECT_LE(("Cookie: " + cookies).size(), 8190u);
        // A large cookie is 4006 bytes with its name, so two and their separator make 8014, or
        // 8022 with "Cookie: " in front. A third would pass the upper bound, and one alone would
        // miss the lower.
        EXPECT_GE(cookies.size(), 8000u) << "two of the large cookies fit";
        // Request i follows answer i - 1, so its newest large cookie comes from there: request 1
        // looks for c0_59. The last flood answer is number 5, and the cap keeps requests 6 and 7
        // both looking for c5_59.
        const std::size_t answer = std::min<std::size_t>(i, kAnswers) - 1;
        const std::string newest = "c" + std::to_string(answer) + "_" + std::to_string(kPerAnswer - 1) + "=";
        EXPECT_NE(cookies.find(newest), std::string::npos) << "the newest cookie goes back";
        EXPECT_EQ(requests[i].connection, 0) << "every answer leaves the connection as it was";
    }
    EXPECT_NE(CookieLineOf(requests.back().raw).find("hint=1"), std::string::npos)
        << "an interim head's cookie goes back";
}

// The same stall is tried for each way a body can be delimited: by length, by chunks and by the
// close. The status has already arrived, yet the outcome is the transport failure and not the 404
// or 302.
TEST(HttpClientTest, FailureBodyThatStallsIsAFailureBelowHttp)
{
    const std::vector<std::pair<const char*, Reply>> cases = {
        {"Content-Length body",
         Reply::Raw("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n0123456789", Then::StallForever)},
        {"chunked body", Reply::Raw(Chunked("404 Not Found", "a\r\n0123456789\r\n"), Then::StallForever)},
        {"body up to close", Reply::Raw("HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n0123", Then::StallForever)},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        LoopbackServer server(Script({reply}));
        HttpClient client(Local(server));
        HttpClient::Hold hold(client);

        const auto start = SteadyClock::now();
        ExpectOutcome(Fetch(client, PathOf(1)), Transport(TransportError::FailureBodyStalled));
        const auto elapsed = Since(start);
        // The lower bound shows that the client gave the body its full wait. The upper one lies
        // well below the helper's 20 s limit, so it was the client's own timer that ended the
        // request.
        EXPECT_GE(elapsed, ResponseLimits{}.failureBodyWait);
        EXPECT_LT(elapsed, 10s);
        // With part of the body still owed, the connection cannot carry another response, so the
        // client has to close it.
        ASSERT_TRUE(Eventually([&] { return server.Connections()[0].closed != SteadyClock::time_point{}; }));
        EXPECT_TRUE(server.Connections()[0].closedByPeer);
    }
}

TEST(HttpClientTest, FailureBodyTricklingWithinEachWaitIsAStatusFailure)
{
    // Each wait is well under 2000 ms, the whole body takes longer.
    LoopbackServer server(Script({
        WithSteps({{0ms, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\n"},
                   {700ms, "n"},
                   {700ms, "o"},
                   {700ms, "n"},
                   {700ms, "e"}}),
        Reply::Http(200, "next"),
    }));
    HttpClient client(Local(server));
    HttpClient::Hold hold(client);

    const auto start = SteadyClock::now();
    ExpectOutcome(Fetch(client, PathOf(1)), Status(404));
    // Four pauses of 700 ms make 2800 ms, more than one whole wait of 2000 ms. Taking this long
    // proves that the wait starts again with each arrival and that the body is read to its end
    // before the status is reported.
    EXPECT_GE(Since(start), 2500ms);
    ExpectOutcome(Fetch(client, PathOf(2)), Body("next"));
    EXPECT_EQ(server.Requests()[1].connection, 0) << "the drained connection serves the next request";
}

// The 2600 ms pause is longer than the wait that ends a failure body. The request must still
// succeed, so that limit has to stay tied to failure statuses.
TEST(HttpClientTest, SuccessBodyHasNoTimeLimit)
{
    LoopbackServer server(Script({
        WithSteps({{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsl"}, {2600ms, "ow"}}),
    }));
    HttpClient client(Local(server));
    HttpClient::Hold hold(client);
    ExpectOutcome(Fetch(client, PathOf(1)), Body("slow"));
}

TEST(HttpClientTest, AbortFromAnotherThreadEndsTheRequestInFlight)
{
    // Each row stops the client at a different stage of reading. The last keeps bytes coming, so a
    // client that notices an abort only when a wait runs out would miss it.
    const std::vector<std::pair<const char*, Reply>> cases = {
        {"waiting for the status line", Reply::Raw("", Then::StallForever)},
        {"in the middle of the header", Reply::Raw("HTTP/1.1 200 OK\r\nContent-", Then::StallForever)},
        {"in the middle of a 2xx body",
         Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", Then::StallForever)},
        // A byte every 400 ms, well inside each 2000 ms wait, for 10 s.
        {"in the middle of a failure body", Trickle("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\npartial")},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        LoopbackServer server(Script({reply, Reply::Http(200, "after")}));
        HttpClient client(Local(server));
        // Held through a pointer so that the hold can be let go in the middle of the case, before
        // the next holder takes the client.
        auto hold = std::make_unique<HttpClient::Hold>(client);

        Outcome outcome;
        std::atomic<bool> returned{false};
        // Neither this nor outcome is atomic: the worker writes both, and they are read after
        // join, which makes the writes visible. The flag is atomic because it is read while the
        // worker still runs.
        SteadyClock::time_point returnedAt;
        std::thread worker([&] {
            outcome = Fetch(client, PathOf(1));
            returnedAt = SteadyClock::now();
            returned = true;
        });
        // Once the server has recorded the request, the worker is past connecting and sending, so
        // the abort hits the reading of the answer.
        ASSERT_TRUE(server.WaitForRequests(1));
        std::this_thread::sleep_for(300ms);  // well inside the 2000 ms a failure body may wait
        EXPECT_FALSE(returned.load());
        const auto abortedAt = SteadyClock::now();
        client.Abort();
        worker.join();

        ExpectOutcome(outcome, Aborted());
        // Nothing but the abort ends the wait for seconds: a margin only an abort that went unheard crosses.
        EXPECT_LT(returnedAt - abortedAt, 5s) << "returns promptly";
        ASSERT_TRUE(Eventually([&] { return server.Connections()[0].closed != SteadyClock::time_point{}; }));
        EXPECT_TRUE(server.Connections()[0].closedByPeer) << "the client closed the connection";

        // The abort stays aimed at this holder: its next request ends at once.
        ExpectOutcome(Fetch(client, PathOf(2)), Aborted());
        // The count has not moved, so the refused request was not sent and the script's second
        // reply is still there for the next holder.
        EXPECT_EQ(server.Requests().size(), 1u);

        // A new holder starts afresh, on a new connection.
        hold.reset();
        HttpClient::Hold next(client);
        ExpectOutcome(Fetch(client, PathOf(3)), Body("after"));
        ASSERT_EQ(server.Requests().size(), 2u);
        EXPECT_EQ(server.Requests()[1].connection, 1);
    }
}

// Here nothing is in flight when the abort comes, and an idle connection is open. The abort must
// be remembered until the holder's next Fetch, and it costs that connection as well.
TEST(HttpClientTest, AbortBeforeGetEndsTheHoldersNextRequest)
{
    LoopbackServer server(Script({Reply::Http(200, "kept"), Reply::Http(200, "after")}));
    HttpClient client(Local(server));
    {
        HttpClient::Hold hold(client);
        ExpectOutcome(Fetch(client, PathOf(1)), Body("kept"));
        client.Abort();
        ExpectOutcome(Fetch(client, PathOf(2)), Aborted());
        EXPECT_EQ(server.Requests().size(), 1u) << "the aborted request went out";
    }
    // The idle connection was in good order, but the abort closes it all the same, so the next
    // holder begins on connection 1.
    ASSERT_TRUE(Eventually([&] { return server.Connections()[0].closed != SteadyClock::time_point{}; }));
    {
        HttpClient::Hold hold(client);
        ExpectOutcome(Fetch(client, PathOf(3)), Body("after"));
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, PathOf(3));
    EXPECT_EQ(requests[1].connection, 1) << "the aborted connection is not reused";
}

// An abort without a signal is meant for whoever holds the client at that moment. With no holder
// it must be dropped, or it would end the first request of a run that nobody stopped.
TEST(HttpClientTest, AbortBetweenHoldersDoesNotReachTheNextHolder)
{
    LoopbackServer server(Script({Reply::Http(200, "first"), Reply::Http(200, "second")}));
    HttpClient client(Local(server));
    {
        HttpClient::Hold hold(client);
        ExpectOutcome(Fetch(client, PathOf(1)), Body("first"));
    }
    client.Abort();  // aimed at a run that has already let go
    HttpClient::Hold hold(client);
    ExpectOutcome(Fetch(client, PathOf(2)), Body("second"));
}

// A stop may land on a run before the run holds the client, while an earlier
// run still holds it: the abort is the later run's own, so it spares the
// earlier run and still ends the later run's first request, before a byte
// of it is sent.
TEST(HttpClientTest, AbortOfARunNotYetHoldingEndsItsFirstRequestAndSparesTheHolder)
{
    LoopbackServer server(Script({Reply::Http(200, "earlier"), Reply::Http(200, "never")}));
    HttpClient client(Local(server));
    AbortSignal later;
    {
        HttpClient::Hold earlier(client);
        // The holder was built without this signal, so raising it must leave the fetch below
        // untouched.
        client.Abort(later);
        ExpectOutcome(Fetch(client, PathOf(1)), Body("earlier"));
    }
    // The signal was raised before this hold began, and taking the hold must not clear it. The
    // count of one request afterwards shows that the second reply was not asked for.
    HttpClient::Hold hold(client, later);
    ExpectOutcome(Fetch(client, PathOf(2)), Aborted());
    EXPECT_EQ(server.Requests().size(), 1u);
}

// Every abort wakes whatever its run waits on, however many runs before it
// were abandoned in the same place: here three in a row in a look-up that
// never ends, each with its own signal.
TEST(HttpClientTest, EveryRunAbandonedInAHungLookupIsWokenByItsAbort)
{
    LoopbackServer server(Script({Reply::Http(200, "named")}));
    TestNameServer names(3);
    HttpClient client({"image-host.test", server.Port(), names.Resolver()});
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        AbortSignal signal;
        HttpClient::Hold hold(client, signal);
        Outcome outcome;
        std::thread worker([&] { outcome = Fetch(client, PathOf(run)); });
        // Reaching the run's own number proves that it began a look-up of its own rather than
        // joining one left hanging, and that the abort comes while it waits there.
        ASSERT_TRUE(Eventually([&] { return names.Started() == run; }));
        client.Abort(signal);
        worker.join();  // the name server answers nothing before the test ends: the abort returned first
        ExpectOutcome(outcome, Aborted());
    }
    HttpClient::Hold next(client);
    // The first three look-ups hang and the fourth is answered, so three stuck ones at once must
    // not keep a new one from running.
    ExpectOutcome(Fetch(client, PathOf(4)), Body("named"));
    EXPECT_EQ(names.Started(), 4);
}

// The second thread asks for the client while the first hold is in force, and must be kept in the
// constructor of its Hold until that one is gone.
TEST(HttpClientTest, HoldIsExclusive)
{
    LoopbackServer server(Script({Reply::Http(200, "first"), Reply::Http(200, "second")}));
    HttpClient client(Local(server));
    auto first = std::make_unique<HttpClient::Hold>(client);

    std::atomic<bool> holding{false};
    Outcome secondOutcome;
    std::thread laterRun([&] {
        HttpClient::Hold second(client);
        holding = true;
        secondOutcome = Fetch(client, PathOf(2));
    });
    ExpectOutcome(Fetch(client, PathOf(1)), Body("first"));
    // Gives the other thread time to get in if the hold did not exclude it; checked at once, the
    // flag might be false just because the thread had not started yet.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(holding.load()) << "a second holder waits for the first to let go";
    EXPECT_EQ(server.Requests().size(), 1u);

    // Must come before the join: the other thread is waiting for this hold, so joining first would
    // block for ever.
    first.reset();
    laterRun.join();
    EXPECT_TRUE(holding.load());
    ExpectOutcome(secondOutcome, Body("second"));
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].connection, 0) << "the connection carries over to the next run";
}

}  // namespace
}  // namespace orrindale
