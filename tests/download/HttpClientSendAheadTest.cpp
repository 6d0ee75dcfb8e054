// The client's request sent ahead (HttpClient::SendAhead), which a run sends
// while it handles the answer before: only over the connection that answer
// kept, with the cookies it set, and never mistaken for a later run's; and
// whether its answer is on its way, so the run can do other work meanwhile.
#include "HttpClient.h"
#include "LoopbackServer.h"
#include "StoreAddress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orrindale {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using Reply = LoopbackServer::Reply;
using Then = Reply::Then;

// Plays replies in order, one per request whatever the connection.
LoopbackServer::Script InOrder(std::vector<Reply> replies)
{
    auto next = std::make_shared<std::size_t>(0);
    return [replies = std::move(replies), next](const LoopbackServer::Request&) {
        return *next < replies.size() ? replies[(*next)++] : Reply::Http(599, "beyond the script");
    };
}

HttpClient::Endpoint Local(const LoopbackServer& server)
{
    return {"127.0.0.1", server.Port()};
}

// The body a 2xx answer brought, or "status <code>".
std::string Answer(const HttpClient::Outcome& outcome, const Bytes& body)
{
    return outcome.received ? std::string(body.begin(), body.end()) : "status " + std::to_string(outcome.status);
}

std::string FetchAnswer(HttpClient& client, int appid)
{
    Bytes body;
    const HttpClient::Outcome outcome = client.Fetch(store::HeaderPath(appid), body);
    return Answer(outcome, body);
}

std::string ReceiveAnswer(HttpClient& client)
{
    Bytes body;
    const HttpClient::Outcome outcome = client.Receive(body);
    return Answer(outcome, body);
}

// Making a connection may take a round trip, or hang on the host's name: a
// request is sent ahead only over the connection the answer before kept, and
// otherwise waits for Send.
TEST(HttpClientSendAheadTest, GoesOnlyOverTheConnectionTheAnswerBeforeKept)
{
    struct Case {
        const char* name;
        Reply first;
        std::string firstAnswer;
        bool kept;
        bool hostCloses;  // wait until the host has closed the connection
    };
    const Case cases[] = {
        {"200 with Content-Length", Reply::Http(200, "a"), "a", true, false},
        {"404 with Content-Length", Reply::Http(404, "none"), "status 404", true, false},
        {"Connection: close", Reply::Http(200, "a", {{"Connection", "close"}}), "a", false, false},
        {"404 with Connection: close", Reply::Http(404, "none", {{"Connection", "close"}}), "status 404", false, false},
        {"HTTP/1.0 without keep-alive", Reply::Raw("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\na"), "a", false, false},
        {"bytes beyond the answer",
         Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"),
         "a", false, false},
        {"host closes after the answer",
         [] {
             Reply reply = Reply::Http(200, "a");
             reply.then = Then::Close;
             return reply;
         }(),
         "a", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(InOrder({c.first, Reply::Http(200, "second")}));
        HttpClient client(Local(server));
        HttpClient::Hold hold(client);

        EXPECT_EQ(FetchAnswer(client, 1), c.firstAnswer);
        if (c.hostCloses) {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (server.Connections()[0].closed == LoopbackServer::Clock::time_point{} &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
        }
        const bool sent = client.SendAhead(store::HeaderPath(2));
        EXPECT_EQ(sent, c.kept);
        EXPECT_EQ(server.ConnectionCount(), 1u) << "no connection is made to send ahead";
        if (!sent)
            client.Send(store::HeaderPath(2));
        EXPECT_EQ(ReceiveAnswer(client), "second");

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].path, store::HeaderPath(2));
        EXPECT_EQ(requests[1].connection, c.kept ? 0 : 1);
    }
}

// The cookies an answer sets are stored as its head is read, so the request
// sent ahead of its picture's work already carries them.
TEST(HttpClientSendAheadTest, CarriesTheCookiesTheAnswerBeforeSet)
{
    LoopbackServer server(InOrder({Reply::Http(200, "a", {{"Set-Cookie", "sid=abc; Path=/"}}), Reply::Http(200, "b")}));
    HttpClient client(Local(server));
    HttpClient::Hold hold(client);
    EXPECT_EQ(FetchAnswer(client, 1), "a");
    ASSERT_TRUE(client.SendAhead(store::HeaderPath(2)));
    EXPECT_EQ(ReceiveAnswer(client), "b");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].raw.find("Cookie:"), std::string::npos);
    EXPECT_NE(requests[1].raw.find("\r\nCookie: sid=abc\r\n"), std::string::npos) << requests[1].raw;
}

// A run that ends with a request sent and its answer unread leaves that
// answer on the connection, on its way or already there: the connection goes
// with it, and the next holder's request gets its own answer.
TEST(HttpClientSendAheadTest, ARequestLeftUnansweredGoesWithItsConnection)
{
    // Each appid's own answer, whichever connection the server reads first:
    // the left request and the next holder's come on two connections at once.
    const auto byAppid = [](const LoopbackServer::Request& request) {
        if (request.path == store::HeaderPath(2)) {
            Reply late = Reply::Http(200, "left");
            late.steps.front().pauseBefore = 200ms;  // still on its way when the next holder asks
            return late;
        }
        return Reply::Http(200, request.path == store::HeaderPath(1) ? "first" : "own");
    };
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "sent ahead" : "sent");
        LoopbackServer server(byAppid);
        HttpClient client(Local(server));
        {
            HttpClient::Hold hold(client);
            EXPECT_EQ(FetchAnswer(client, 1), "first");
            if (ahead)
                EXPECT_TRUE(client.SendAhead(store::HeaderPath(2)));
            else
                client.Send(store::HeaderPath(2));
        }
        HttpClient::Hold next(client);
        EXPECT_EQ(FetchAnswer(client, 3), "own");
        ASSERT_TRUE(server.WaitForRequests(3));  // the left one may be read last
        const auto requests = server.Requests();
        const auto connectionOf = [&](int appid) {
            for (const auto& request : requests)
                if (request.path == store::HeaderPath(appid))
                    return request.connection;
            return -1;
        };
        EXPECT_EQ(connectionOf(2), connectionOf(1));
        EXPECT_NE(connectionOf(3), connectionOf(2));
    }
}

}  // namespace
}  // namespace orrindale
