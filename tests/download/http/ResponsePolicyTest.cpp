/*
 * Feeds ready-made response heads to a ResponsePolicy and checks what it decides: success or
 * redirect, whether the body is kept, whether the connection stays, and which cookies reach the
 * jar. Decide builds a new jar, body and policy for each call, so table rows share no state. The
 * last test instead runs one Response over raw bytes twice, to show that Start drops what the
 * previous answer left.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Response.h"
#include "ResponsePolicy.h"
#include "ResponseReader.h"
#include "StoreAddress.h"

namespace orrindale {
namespace {

constexpr std::string_view kHost = store::kHost;
// Used both to start a request and to ask the jar afterwards, so a cookie set without a Path, or
// with Path=/, has to come back from HeaderFor.
const std::string kPath = store::HeaderPath(10);

// One head as the reader tells it: its status line, then its fields.
struct Head {
    // The number the line must read as, -1 where it holds none. Decide checks it against
    // ReadStatusLine before passing it to the policy.
    std::int32_t code;
    std::string line;
    std::vector<std::pair<std::string, std::string>> fields;
};

// Compared whole, so a row that gets one flag right and another wrong still fails.
struct Decision {
    bool success = false;
    bool redirect = false;
    bool keepsConnection = true;
    bool operator==(const Decision&) const = default;
};

// gtest finds this through the type's namespace and prints the flags by name when a comparison
// fails.
std::ostream& operator<<(std::ostream& out, const Decision& d)
{
    return out << "{success " << d.success << ", redirect " << d.redirect << ", keepsConnection "
               << d.keepsConnection << "}";
}

struct Decided {
    Decision decision;
    bool keepsBody = false;
    std::string cookies;
};

// Tells policy the heads as a reader would, reading each line as it does (each interim head before the
// final one), ends the final head, and asks what it decided.
Decided Decide(const std::vector<Head>& heads, bool hostClosed = false)
{
    // The jar and body are declared before the policy, so they are destroyed after it.
    CookieJar jar;
    Bytes body;
    ResponsePolicy policy;
    policy.Start(jar, kHost, kPath, body);
    Bytes* kept = nullptr;
    for (const Head& head : heads) {
        const StatusLine status = ReadStatusLine(head.line);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_EQ(status.code, head.code);
        policy.OnStatus(head.code, status.reason, status.version);
        for (const auto& [name, value] : head.fields)
            policy.OnField(name, value);
    }
    // Called once, after the last head. Between two heads only the next OnStatus tells the policy
    // to forget fields: a 100 with a Location followed by a plain 200 must still end as a success.
    kept = policy.OnHeadEnd();
    Decided decided;
    decided.decision = {policy.Success(), policy.Redirect(), policy.KeepsConnection(hostClosed)};
    // Compares addresses: only the very buffer given to Start counts as kept, while null means the
    // body is dropped.
    decided.keepsBody = kept == &body;
    decided.cookies = jar.HeaderFor(kHost, kPath);
    return decided;
}

Head Status(std::int32_t code, std::string line, std::vector<std::pair<std::string, std::string>> fields = {})
{
    return {code, std::move(line), std::move(fields)};
}

TEST(ResponsePolicyTest, SortsEachResponseAndTellsWhetherTheConnectionStays)
{
    struct Case {
        const char* name;
        std::vector<Head> heads;
        Decision expected;
        // Comes last with a default, so only the row about the host's own close has to name it.
        bool hostClosed = false;
    };
    // The values stand in the order success, redirect, keepsConnection.
    const Decision success{true, false, true};
    const Decision failure{false, false, true};
    const Decision redirect{false, true, true};
    const Decision successThenClose{true, false, false};
    const Decision failureThenClose{false, false, false};
    // The presence of a Location counts, not its value: a 200 with an empty one expects success
    // false and redirect true. A version below 1.1 closes unless keep-alive is said, and close
    // wins over keep-alive when both appear. A version that cannot be read is treated like 1.1.
    const std::vector<Case> cases = {
        {"200", {Status(200, "HTTP/1.1 200 OK")}, success},
        {"204", {Status(204, "HTTP/1.1 204 No Content")}, success},
        {"299", {Status(299, "HTTP/1.1 299 Odd")}, success},
        {"404", {Status(404, "HTTP/1.1 404 Not Found")}, failure},
        {"no number", {Status(-1, "HTTP/1.1 OK")}, failure},
        {"304 is no redirect", {Status(304, "HTTP/1.1 304 Not Modified")}, failure},
        {"a 302 is a redirect", {Status(302, "HTTP/1.1 302 Found", {{"Location", "/x.jpg"}})}, redirect},
        {"a 301 without a Location is a redirect", {Status(301, "HTTP/1.1 301 Moved")}, redirect},
        {"a 200 with an empty Location is a redirect", {Status(200, "HTTP/1.1 200 OK", {{"Location", ""}})}, redirect},
        {"a 200 with a Location in any case is a redirect",
         {Status(200, "HTTP/1.1 200 OK", {{"location", ""}})},
         redirect},
        {"a 100's Location says nothing of the final head",
         {Status(100, "HTTP/1.1 100 Continue", {{"Location", "/"}}), Status(200, "HTTP/1.1 200 OK")},
         success},
        {"Connection close", {Status(200, "HTTP/1.1 200 OK", {{"Connection", "Keep-Alive, Close"}})}, successThenClose},
        {"Proxy-Connection close",
         {Status(404, "HTTP/1.1 404 Not Found", {{"Proxy-Connection", "close"}})},
         failureThenClose},
        {"a 100's close says nothing of the final head",
         {Status(100, "HTTP/1.1 100 Continue", {{"Connection", "close"}}), Status(200, "HTTP/1.1 200 OK")},
         success},
        {"a 101 ends the connection", {Status(101, "HTTP/1.1 101 Switching Protocols")}, failureThenClose},
        {"a 103's close says nothing of the final head",
         {Status(103, "HTTP/1.1 103 Early Hints", {{"Connection", "close"}, {"Location", "/"}}),
          Status(200, "HTTP/1.1 200 OK")},
         success},
        {"the host's close", {Status(200, "HTTP/1.1 200 OK")}, successThenClose, true},
        // An HTTP/1.0 host keeps the connection only when it says keep-alive.
        {"HTTP/1.0 closes after", {Status(200, "HTTP/1.0 200 OK")}, successThenClose},
        {"HTTP/1.0 with keep-alive stays open",
         {Status(200, "HTTP/1.0 200 OK", {{"Connection", "Keep-Alive"}})},
         success},
        {"HTTP/1.0 with keep-alive and close closes",
         {Status(200, "HTTP/1.0 200 OK", {{"Connection", "keep-alive"}, {"Connection", "close"}})},
         successThenClose},
        {"HTTP/1.0 failure closes after", {Status(404, "HTTP/1.0 404 Not Found")}, failureThenClose},
        {"HTTP/0.9 closes after", {Status(404, "HTTP/0.9 404 Not Found")}, failureThenClose},
        {"HTTP/1.00 closes after", {Status(404, "HTTP/1.00 404 Not Found")}, failureThenClose},
        {"HTTP/1.2 stays open", {Status(404, "HTTP/1.2 404 Not Found")}, failure},
        {"a version that does not read stays open", {Status(404, "HTTP/1.x 404 Not Found")}, failure},
        {"no version stays open", {Status(404, "XYZ 404 Not Found")}, failure},
        {"a 100 in HTTP/1.0 says nothing of an HTTP/1.1 final head",
         {Status(100, "HTTP/1.0 100 Continue"), Status(200, "HTTP/1.1 200 OK")},
         success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decided decided = Decide(c.heads, c.hostClosed);
        EXPECT_EQ(decided.decision, c.expected);
        // A redirect counts as no success here, so a 200 with a Location must drop its body too.
        EXPECT_EQ(decided.keepsBody, c.expected.success) << "only a success's body is kept";
    }
}

TEST(ResponsePolicyTest, StoresTheCookiesOfEveryHeadWhateverTheStatus)
{
    // The Set-cookie2 line holds two cookies split at the comma between them, while the comma
    // inside the quoted "2,3" must not split. In the expected header sid comes last although it
    // arrived before p and q: it alone names Path=/, the others no path.
    const Decided decided = Decide({Status(103, "HTTP/1.1 103 Early Hints", {{"Set-Cookie", "hint=1"}}),
                                    Status(100, "HTTP/1.1 100 Continue", {{"Set-Cookie", "early=1"}}),
                                    Status(404, "HTTP/1.1 404 Not Found",
                                           {{"Set-Cookie", "sid=abc; Path=/"},
                                            {"Set-cookie2", "p=\"1\"; Version=\"1\", q=\"2,3\"; Version=\"1\""},
                                            {"Content-Length", "4"}})});
    EXPECT_EQ(decided.cookies, "hint=1; early=1; p=\"1\"; q=\"2,3\"; sid=abc");
    EXPECT_FALSE(decided.decision.success);
}

// A control character (a bare CR above all) could end a line of our request
// where the host chooses: a cookie line that holds one is ignored whole.
TEST(ResponsePolicyTest, ACookieLineWithAControlCharacterIsIgnoredWhole)
{
    // The bad character sits in a value, in a Path, at a value's end (DEL) and in the second
    // cookie of a Set-cookie2 line, where the sound p is lost with q. A tab is the exception and
    // is kept.
    const Decided decided = Decide({Status(200, "HTTP/1.1 200 OK",
                                           {{"Set-Cookie", "a=b\rX-Injected: 1; Path=/"},
                                            {"Set-Cookie", "c=d; Path=/\x01"},
                                            {"Set-Cookie", "e=f\x7f"},
                                            {"Set-cookie2", "p=\"1\"; Version=\"1\", q=\"\n2\"; Version=\"1\""},
                                            {"Set-Cookie", "tab=\"a\tb\"; Path=/"}})});
    EXPECT_EQ(decided.cookies, "tab=\"a\tb\"");
}

// The unit the client reads each response with: the status is kept in one
// place, and forgotten when the next response starts.
TEST(ResponseTest, ReadsOneResponseAfterAnotherAnew)
{
    CookieJar jar;
    Bytes body;
    Response response;
    response.Start(jar, kHost, kPath, body);
    // The interim head is HTTP/1.1 and the final one HTTP/1.0, so the expected close can only come
    // from the final head's version.
    const std::string first = "HTTP/1.1 103 Early Hints\r\nSet-Cookie: a=1\r\n\r\n"
                              "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    EXPECT_EQ(response.Reader().Feed(first), first.size());
    ASSERT_EQ(response.Reader().Next(), ResponseReader::Need::Done);
    EXPECT_EQ(response.Status(), 200);
    EXPECT_TRUE(response.Received());
    EXPECT_FALSE(response.KeepsConnection()) << "an HTTP/1.0 answer without keep-alive";
    EXPECT_EQ(std::string(body.begin(), body.end()), "ok");
    EXPECT_EQ(jar.HeaderFor(kHost, kPath), "a=1");

    // Emptied by hand, so the last check speaks only of the second response's bytes.
    body.clear();
    response.Start(jar, kHost, kPath, body);
    EXPECT_EQ(response.Reader().Next(), ResponseReader::Need::Line);
    // Already -1 before any byte of the second response: the earlier 200 must not show through.
    EXPECT_EQ(response.Status(), -1);
    EXPECT_FALSE(response.Received());
    const std::string second = "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnone";
    EXPECT_EQ(response.Reader().Feed(second), second.size());
    EXPECT_EQ(response.Status(), 404);
    // Still false once the 404 has been read to its end, as its four body bytes are taken but not
    // kept.
    EXPECT_FALSE(response.Received());
    EXPECT_TRUE(response.KeepsConnection());
    EXPECT_TRUE(body.empty());
}

}  // namespace
}  // namespace orrindale
