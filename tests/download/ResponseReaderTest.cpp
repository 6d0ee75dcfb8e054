#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "HttpErrors.h"
#include "ResponseReader.h"

namespace orrindale {
namespace {

constexpr std::string_view kHost = "cdn.steampowered.com";
constexpr std::string_view kPath = "/v/gfx/apps/10/header.jpg";

// What a reading came to, compared whole.
struct Result {
    std::string failure;  // the TransportFailure's text
    std::int32_t status = -1;
    std::string statusLine;
    bool redirect = false;
    bool success = false;
    bool closeAfter = false;
    std::string body;
    std::size_t taken = 0;  // bytes that belonged to the response
    std::string cookies;

    bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Result& r)
{
    return out << "{failure \"" << r.failure << "\", status " << r.status << " \"" << r.statusLine << "\", redirect "
               << r.redirect << ", success " << r.success << ", closeAfter " << r.closeAfter << ", body \"" << r.body
               << "\", taken " << r.taken << ", cookies \"" << r.cookies << "\"}";
}

// Feeds bytes as a connection would, cut before each offset in cuts (in
// order), keeping what the reader leaves for the next feed; then closes if
// the reader still waits.
Result Read(std::string_view bytes, const std::vector<std::size_t>& cuts)
{
    Result result;
    CookieJar jar;
    Bytes body;
    ResponseReader reader;
    reader.Start(jar, kHost, kPath, body);
    std::string pending;
    std::size_t offered = 0;
    try {
        for (std::size_t i = 0; i <= cuts.size() && reader.Next() != ResponseReader::Need::Done; ++i) {
            const std::size_t end = i < cuts.size() ? cuts[i] : bytes.size();
            pending.append(bytes.substr(offered, end - offered));
            offered = end;
            pending.erase(0, reader.Feed(pending));
        }
        if (reader.Next() != ResponseReader::Need::Done)
            reader.Close();
        result.status = reader.Status();
        result.statusLine = reader.StatusLine();
        result.redirect = reader.Redirect();
        result.success = reader.Success();
        result.closeAfter = reader.CloseAfter();
        result.body.assign(body.begin(), body.end());
        result.taken = offered - pending.size();
    } catch (const TransportFailure& failure) {
        result.failure = failure.what();
    }
    result.cookies = jar.HeaderFor(kHost, kPath);
    return result;
}

// Reads bytes whole, byte by byte and cut in two at every offset (which
// passes every boundary: in the status line, between CR and LF, at the
// head's end, around chunk size lines); every way reads the same.
Result ReadEveryWay(std::string_view bytes)
{
    const Result whole = Read(bytes, {});
    std::vector<std::size_t> each;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        each.push_back(i);
    EXPECT_EQ(Read(bytes, each), whole) << "byte by byte";
    for (std::size_t i = 1; i < bytes.size(); ++i)
        EXPECT_EQ(Read(bytes, {i}), whole) << "cut at " << i;
    return whole;
}

std::string Chunked(std::string_view status, std::string_view chunks)
{
    return "HTTP/1.1 " + std::string(status) + "\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunks);
}

// The response takes up every byte given.
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

struct Case {
    const char* name;
    std::string bytes;
    Result expected;
};

Result Success(std::string body, std::size_t taken, bool closeAfter = false, std::int32_t status = 200)
{
    Result r;
    r.status = status;
    r.statusLine = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " No Content");
    r.success = true;
    r.body = std::move(body);
    r.taken = taken;
    r.closeAfter = closeAfter;
    return r;
}

Result Failure(std::int32_t status, std::string statusLine, std::size_t taken, bool redirect = false,
               bool closeAfter = false)
{
    Result r;
    r.status = status;
    r.statusLine = std::move(statusLine);
    r.redirect = redirect;
    r.taken = taken;
    r.closeAfter = closeAfter;
    return r;
}

Result Transport(std::string failure)
{
    Result r;
    r.failure = std::move(failure);
    return r;
}

TEST(ResponseReaderTest, ResponsesReadTheSameHoweverTheBytesArrive)
{
    const std::string chunked =
        Chunked("200 OK", "4 ignored\r\npict\r\n3;name=value\r\nureXX\r\nA\r\n0123456789\r\n0\r\n\r\n");
    const std::string length = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\npicture";
    const std::string continued = "HTTP/1.1 100 Continue\r\nX-A: b\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + length;
    const std::string head204 = "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n";
    const std::string head304 = "HTTP/1.1 304 Not Modified\r\nContent-Length: 500\r\n\r\n";
    const std::string head101 = "HTTP/1.1 101 Switching Protocols\r\nContent-Length: 2\r\n\r\n";
    const std::string cookies = "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1\r\n\r\n"
                                "HTTP/1.1 404 Not Found\r\nSet-Cookie: sid=abc; Path=/\r\n"
                                "Set-cookie2: p=\"1\"; Version=\"1\", q=\"2,3\"; Version=\"1\"\r\n"
                                "Content-Length: 4\r\n\r\nnone";
    Result withCookies = Failure(404, "HTTP/1.1 404 Not Found", cookies.size());
    // An HTTP/1.0 200 with the body "ok", which leaves the connection open or not.
    const auto ok10 = [](bool keptOpen) {
        Result r = Success("ok", kAll, !keptOpen);
        r.statusLine = "HTTP/1.0 200 OK";
        return r;
    };
    withCookies.cookies = "early=1; p=\"1\"; q=\"2,3\"; sid=abc";

    const std::vector<Case> cases = {
        {"length", length, Success("picture", length.size())},
        {"the next response's bytes stay", length + "HTTP/1.1 200 OK\r\n", Success("picture", length.size())},
        {"chunked, with extensions and text before a chunk's line end", chunked + "next",
         Success("pict"
                 "ure"
                 "0123456789",
                 chunked.size())},
        {"chunked anywhere in the codings wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: "
         "t\r\n\r\n",
         Success("ok", kAll)},
        {"up to the close", "HTTP/1.1 200 OK\r\n\r\nwhole body", Success("whole body", 29, true)},
        {"a length the host cuts short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial",
         Success("partial", 47, true)},
        {"a chunk the host cuts short", Chunked("200 OK", "7\r\npart"), Success("part", kAll, true)},
        // The start of a line stays with the caller until its end comes.
        {"a trailer the host cuts short", Chunked("200 OK", "2\r\nok\r\n0\r\nX-T"),
         Success("ok", Chunked("200 OK", "2\r\nok\r\n0\r\n").size(), true)},
        {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nnext", Success("", 38)},
        {"100 Continue is passed over", continued, Success("picture", continued.size())},
        {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", Success("ok", 37)},
        {"the first usable length counts",
         "HTTP/1.1 200 OK\r\nContent-Length: x\r\nContent-Length: 2\r\nContent-Length: 9\r\n\r\nok", Success("ok", 78)},
        {"a folded line says nothing", "HTTP/1.1 200 OK\r\nX-A: 1\r\n Content-Length: 1\r\nContent-Length: 2\r\n\r\nok",
         Success("ok", 68)},
        {"204 has no body", head204 + "hello", Success("", head204.size(), false, 204)},
        {"304 has no body", head304 + "next", Failure(304, "HTTP/1.1 304 Not Modified", head304.size())},
        {"101 has no body and ends the connection", head101 + "ok",
         Failure(101, "HTTP/1.1 101 Switching Protocols", head101.size(), false, true)},
        {"Connection close", "HTTP/1.1 200 OK\r\nConnection: Keep-Alive, Close\r\nContent-Length: 1\r\n\r\na",
         Success("a", 70, true)},
        {"Proxy-Connection close", "HTTP/1.1 404 Not Found\r\nProxy-Connection: close\r\nContent-Length: 4\r\n\r\nnone",
         Failure(404, "HTTP/1.1 404 Not Found", kAll, false, true)},
        {"a failure's body is dropped", Chunked("503 Busy", "4\r\nbusy\r\n0\r\n\r\n"),
         Failure(503, "HTTP/1.1 503 Busy", kAll)},
        {"a 302 is a redirect", "HTTP/1.1 302 Found\r\nLocation: /x.jpg\r\nContent-Length: 5\r\n\r\nmoved",
         Failure(302, "HTTP/1.1 302 Found", kAll, true)},
        {"a 200 with an empty Location is a redirect", "HTTP/1.1 200 OK\r\nLocation:\r\nContent-Length: 4\r\n\r\nbody",
         Failure(200, "HTTP/1.1 200 OK", 53, true)},
        {"a 200 with a blank Location is a redirect",
         "HTTP/1.1 200 OK\r\nlocation: \t \r\nContent-Length: 4\r\n\r\nbody",
         Failure(200, "HTTP/1.1 200 OK", 56, true)},
        {"no number", "HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n", Failure(-1, "HTTP/1.1 OK", 34)},
        {"a letter in the status", "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n", Failure(-1, "HTTP/1.1 2x0 OK", 38)},
        {"a status beyond 32 bits", "HTTP/1.1 99999999999 Big\r\nContent-Length: 0\r\n\r\n",
         Failure(-1, "HTTP/1.1 99999999999 Big", 47)},
        {"cookies of every head", cookies, withCookies},
        {"nothing", "", Transport("the host closed the connection before answering")},
        {"cut in the status line", "HTTP/1.1 2",
         Transport("the host closed the connection in the middle of the header")},
        {"cut in a head", "HTTP/1.1 200 OK\r\nContent-Le",
         Transport("the host closed the connection in the middle of the header")},
        {"cut after a 100", "HTTP/1.1 100 Continue\r\n\r\n",
         Transport("the host closed the connection in the middle of the header")},
        {"a malformed chunk size", Chunked("200 OK", "zz\r\nok\r\n0\r\n\r\n"), Transport("a malformed chunk size")},
        {"an absurd length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         Transport("response body beyond the size bound")},
        {"a chunk beyond the body bound", Chunked("200 OK", "4000001\r\n"),
         Transport("response body beyond the size bound")},
        {"a chunk just within the body bound", Chunked("200 OK", "3FFFFFF\r\n"), Success("", kAll, true)},
        // A failure's body is dropped as it arrives: no bound on its size.
        {"a failure's absurd length", "HTTP/1.1 404 Not Found\r\nContent-Length: 99999999999999999999999\r\n\r\nnone",
         Failure(404, "HTTP/1.1 404 Not Found", kAll, false, true)},
        {"a failure's chunk beyond the body bound", Chunked("404 Not Found", "4000001\r\nnone"),
         Failure(404, "HTTP/1.1 404 Not Found", kAll, false, true)},
        {"a redirect's body to the close", "HTTP/1.1 302 Found\r\nLocation: /\r\n\r\nmoved",
         Failure(302, "HTTP/1.1 302 Found", kAll, true, true)},
        // An HTTP/1.0 host keeps the connection only when it says keep-alive.
        {"HTTP/1.0 closes after", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", ok10(false)},
        {"HTTP/1.0 with keep-alive stays open",
         "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", ok10(true)},
        {"HTTP/1.0 failure closes after", "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n",
         Failure(404, "HTTP/1.0 404 Not Found", kAll, false, true)},
        {"HTTP/0.9 closes after", "HTTP/0.9 404 Not Found\r\nContent-Length: 0\r\n\r\n",
         Failure(404, "HTTP/0.9 404 Not Found", kAll, false, true)},
        {"HTTP/1.2 stays open", "HTTP/1.2 404 Not Found\r\nContent-Length: 0\r\n\r\n",
         Failure(404, "HTTP/1.2 404 Not Found", kAll)},
        {"a version that does not read stays open", "HTTP/1.x 404 Not Found\r\nContent-Length: 0\r\n\r\n",
         Failure(404, "HTTP/1.x 404 Not Found", kAll)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result expected = c.expected;
        if (expected.taken == kAll)
            expected.taken = c.bytes.size();
        EXPECT_EQ(ReadEveryWay(c.bytes), expected);
    }
}

TEST(ResponseReaderTest, LinesAndHeadsAreBounded)
{
    const std::size_t max = ResponseReader::kMaxLine;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string lineFailure = "a response line beyond 16384 bytes";
    struct Bound {
        const char* name;
        std::string bytes;
        std::string failure;  // empty: reads as a success
    };
    const std::vector<Bound> bounds = {
        {"a header line at the bound", ok + "X: " + std::string(max - 3, 'a') + "\r\nContent-Length: 0\r\n\r\n", ""},
        {"a header line beyond it", ok + "X: " + std::string(max - 2, 'a') + "\r\nContent-Length: 0\r\n\r\n",
         lineFailure},
        {"a status line beyond it", "HTTP/1.1 200 " + std::string(max, 'a') + "\n\n", lineFailure},
        {"a chunk line at the bound, unended but for a CR", Chunked("200 OK", "2;" + std::string(max - 2, 'x') + "\r"),
         ""},
        {"a chunk line beyond it, unended", Chunked("200 OK", "2;" + std::string(max - 1, 'x')), lineFailure},
    };
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.name);
        const std::size_t head = b.bytes.find("\r\n") + 2;
        for (const auto& cuts : std::vector<std::vector<std::size_t>>{{}, {head}, {head, b.bytes.size() - 1}}) {
            const Result result = Read(b.bytes, cuts);
            EXPECT_EQ(result.failure, b.failure);
            EXPECT_EQ(result.success, b.failure.empty());
        }
    }

    // A line past its bound fails as it arrives, not when the host closes.
    CookieJar jar;
    Bytes body;
    ResponseReader reader;
    reader.Start(jar, kHost, kPath, body);
    const std::string atBound = ok + "X: " + std::string(max - 3, 'a');
    EXPECT_EQ(reader.Feed(atBound), ok.size());
    EXPECT_EQ(reader.Next(), ResponseReader::Need::Line);
    EXPECT_THROW(reader.Feed(atBound.substr(ok.size()) + "a"), TransportFailure);

    // The head block's bound counts the 100 Continue heads too.
    const std::string line = "X: " + std::string(1000, 'h') + "\r\n";
    std::string heads = "HTTP/1.1 100 Continue\r\n";
    for (int i = 0; i < 600; ++i)
        heads += line;
    heads += "\r\n" + heads + "\r\n" + ok + "Content-Length: 0\r\n\r\n";
    EXPECT_EQ(Read(heads, {}).failure, "response header beyond the size bound");
    EXPECT_EQ(Read(heads, {heads.size() / 2}).failure, "response header beyond the size bound");

    std::string trailer = Chunked("200 OK", "0\r\n");
    for (int i = 0; i < 1100; ++i)
        trailer += line;
    EXPECT_EQ(Read(trailer + "\r\n", {}).failure, "chunk trailer beyond the size bound");
}

TEST(ResponseReaderTest, TellsWhatItNeedsAndWhoseBodyItIs)
{
    struct Step {
        const char* name;
        std::string head;
        ResponseReader::Need need;
        std::uint64_t left;
        bool failureBody;
        bool direct;
    };
    const std::vector<Step> steps = {
        {"a success's length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", ResponseReader::Need::Body, 9, false,
         true},
        {"a failure's length", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", ResponseReader::Need::Body, 9,
         true, false},
        {"a success's body to the close", "HTTP/1.1 200 OK\r\n\r\n", ResponseReader::Need::UntilClose,
         ResponseReader::kMaxBody + 1, false, true},
        {"a redirect's body to the close, unbounded", "HTTP/1.1 200 OK\r\nLocation: /\r\n\r\n",
         ResponseReader::Need::UntilClose, std::numeric_limits<std::uint64_t>::max(), true, false},
        {"a success's chunk", Chunked("200 OK", "5\r\n"), ResponseReader::Need::Body, 5, false, true},
        {"a failure's chunk line", Chunked("500 Oops", "5"), ResponseReader::Need::Line, 0, true, false},
        {"a head", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n", ResponseReader::Need::Line, 0, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        CookieJar jar;
        Bytes body;
        ResponseReader reader;
        reader.Start(jar, kHost, kPath, body);
        reader.Feed(s.head);
        EXPECT_EQ(reader.Next(), s.need);
        if (s.need != ResponseReader::Need::Line) {
            EXPECT_EQ(reader.BodyLeft(), s.left);
        }
        EXPECT_EQ(reader.FailureBody(), s.failureBody);
        EXPECT_EQ(reader.DirectBody() != nullptr, s.direct);
    }

    // Bytes read straight into the body count as fed ones do.
    CookieJar jar;
    Bytes body;
    ResponseReader reader;
    reader.Start(jar, kHost, kPath, body);
    const std::string head = Chunked("200 OK", "4\r\npi");
    EXPECT_EQ(reader.Feed(head), head.size());
    ASSERT_EQ(reader.DirectBody(), &body);
    body.push_back('c');
    body.push_back('t');
    reader.Appended(2);
    EXPECT_EQ(reader.Next(), ResponseReader::Need::Line);
    EXPECT_EQ(reader.Feed("\r\n0\r\n\r\n"), 7u);
    EXPECT_EQ(reader.Next(), ResponseReader::Need::Done);
    EXPECT_EQ(std::string(body.begin(), body.end()), "pict");
    EXPECT_TRUE(reader.Success());

    // A reader starts anew on the next response.
    reader.Start(jar, kHost, kPath, body);
    EXPECT_EQ(reader.Next(), ResponseReader::Need::Line);
    EXPECT_EQ(reader.Status(), -1);
    EXPECT_FALSE(reader.Success());
}

}  // namespace
}  // namespace orrindale
