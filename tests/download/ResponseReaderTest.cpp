#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Failures.h"
#include "ResponseReader.h"

namespace orrindale {
namespace {

// Stands in for the client's policy: records what the reader tells it and
// keeps the body of a 2xx, dropping any other.
class Recorder : public ResponseReader::Listener {
public:
    explicit Recorder(Bytes& body) : body_(body) {}

    void OnStatus(std::int32_t code, std::string_view reason, HttpVersion version) override
    {
        status_ = code;
        statusLine_ = "HTTP/" + std::to_string(version.major) + "." + std::to_string(version.minor) + " " +
                      std::to_string(code) + " " + std::string(reason);
        told.push_back("status " + std::to_string(code) + " " + statusLine_);
    }
    void OnField(std::string_view name, std::string_view value) override
    {
        told.push_back("field " + std::string(name) + ": " + std::string(value));
    }
    Bytes* OnHeadEnd() override
    {
        told.push_back("head end");
        return status_ >= 200 && status_ <= 299 ? &body_ : nullptr;
    }

    // The last head's status as told, and its status line made again of
    // what was told: version, code and reason.
    std::int32_t Status() const { return status_; }
    const std::string& StatusLine() const { return statusLine_; }

    std::vector<std::string> told;

private:
    Bytes& body_;
    std::int32_t status_ = -1;
    std::string statusLine_;
};

// What a reading came to, compared whole.
struct Result {
    std::optional<TransportError> failure;
    std::int32_t status = -1;
    std::string statusLine;  // as told: version, code and reason
    std::string body;        // a 2xx's, which the recorder keeps
    std::size_t taken = 0;  // bytes that belonged to the response
    bool endedByClose = false;
    std::vector<std::string> told;  // what the listener heard

    bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Result& r)
{
    out << "{failure " << (r.failure ? static_cast<int>(*r.failure) : -1) << ", status " << r.status << " \""
        << r.statusLine << "\", body \"" << r.body << "\", taken " << r.taken << ", endedByClose " << r.endedByClose
        << ", told";
    for (const std::string& t : r.told)
        out << " [" << t << "]";
    return out << "}";
}

// Feeds bytes as a connection would, cut before each offset in cuts (in
// order), keeping what the reader leaves for the next feed; then closes if
// the reader still waits.
Result Read(std::string_view bytes, const std::vector<std::size_t>& cuts)
{
    Result result;
    Bytes body;
    Recorder recorder(body);
    ResponseReader reader;
    reader.Start(recorder);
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
        result.status = recorder.Status();
        result.statusLine = recorder.StatusLine();
        result.body.assign(body.begin(), body.end());
        result.taken = offered - pending.size();
        result.endedByClose = reader.EndedByClose();
    } catch (const TransportFailure& failure) {
        result.failure = failure.Reason();
    }
    result.told = recorder.told;
    return result;
}

// Reads bytes whole, byte by byte and cut in two at every offset (which
// passes every boundary: in the status line, between CR and LF, at the
// head's end, around chunk size lines); every way reads, and tells, the same.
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

// The framing alone: what the listener heard is compared apart.
Result Framing(Result result)
{
    result.told.clear();
    return result;
}

std::string Chunked(std::string_view status, std::string_view chunks)
{
    return "HTTP/1.1 " + std::string(status) + "\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunks);
}

// The response takes up every byte given.
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

struct Case {
    std::string name;
    std::string bytes;
    Result expected;
};

// A 2xx whose body the listener keeps.
Result Kept(std::string body, std::size_t taken, bool endedByClose = false, std::int32_t status = 200)
{
    Result r;
    r.status = status;
    r.statusLine = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " No Content");
    r.body = std::move(body);
    r.taken = taken;
    r.endedByClose = endedByClose;
    return r;
}

// Any other status, whose body the listener drops.
Result Dropped(std::int32_t status, std::string statusLine, std::size_t taken, bool endedByClose = false)
{
    Result r;
    r.status = status;
    r.statusLine = std::move(statusLine);
    r.taken = taken;
    r.endedByClose = endedByClose;
    return r;
}

Result Transport(TransportError failure)
{
    Result r;
    r.failure = failure;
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
    const std::string interims = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                                 "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 199 Odd\r\nContent-Length: 3\r\n\r\n" +
                                 length;

    std::vector<Case> cases = {
        {"length", length, Kept("picture", length.size())},
        {"the next response's bytes stay", length + "HTTP/1.1 200 OK\r\n", Kept("picture", length.size())},
        {"chunked, with extensions and text before a chunk's line end", chunked + "next",
         Kept("pict"
              "ure"
              "0123456789",
              chunked.size())},
        {"chunked anywhere in the codings wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: "
         "t\r\n\r\n",
         Kept("ok", kAll)},
        {"up to the close", "HTTP/1.1 200 OK\r\n\r\nwhole body", Kept("whole body", 29, true)},
        // A kept body short of its length or its last chunk is no picture.
        {"a length the host cuts short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial",
         Transport(TransportError::ClosedInBody)},
        {"a chunk the host cuts short", Chunked("200 OK", "7\r\npart"), Transport(TransportError::ClosedInBody)},
        {"cut before a chunk's line end", Chunked("200 OK", "4\r\npict"), Transport(TransportError::ClosedInBody)},
        {"cut before the last chunk", Chunked("200 OK", "4\r\npict\r\n"), Transport(TransportError::ClosedInBody)},
        {"a dropped length the host cuts short", "HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\nnone",
         Dropped(404, "HTTP/1.1 404 Not Found", kAll, true)},
        {"a dropped chunk the host cuts short", Chunked("404 Not Found", "7\r\nnone"),
         Dropped(404, "HTTP/1.1 404 Not Found", kAll, true)},
        // The start of a line stays with the caller until its end comes.
        {"a trailer the host cuts short", Chunked("200 OK", "2\r\nok\r\n0\r\nX-T"),
         Kept("ok", Chunked("200 OK", "2\r\nok\r\n0\r\n").size(), true)},
        {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nnext", Kept("", 38)},
        {"100 Continue is passed over", continued, Kept("picture", continued.size())},
        {"every interim head is passed over", interims, Kept("picture", interims.size())},
        {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", Kept("ok", 37)},
        {"the first usable length counts",
         "HTTP/1.1 200 OK\r\nContent-Length: x\r\nContent-Length: 2\r\nContent-Length: 9\r\n\r\nok", Kept("ok", 78)},
        {"a folded line says nothing", "HTTP/1.1 200 OK\r\nX-A: 1\r\n Content-Length: 1\r\nContent-Length: 2\r\n\r\nok",
         Kept("ok", 68)},
        {"204 has no body", head204 + "hello", Kept("", head204.size(), false, 204)},
        {"304 has no body", head304 + "next", Dropped(304, "HTTP/1.1 304 Not Modified", head304.size())},
        {"101 has no body", head101 + "ok", Dropped(101, "HTTP/1.1 101 Switching Protocols", head101.size())},
        {"Connection close changes no framing",
         "HTTP/1.1 200 OK\r\nConnection: Keep-Alive, Close\r\nContent-Length: 1\r\n\r\na", Kept("a", 70)},
        {"a dropped body is read as a kept one", Chunked("503 Busy", "4\r\nbusy\r\n0\r\n\r\n"),
         Dropped(503, "HTTP/1.1 503 Busy", kAll)},
        {"a dropped length", "HTTP/1.1 302 Found\r\nLocation: /x.jpg\r\nContent-Length: 5\r\n\r\nmoved",
         Dropped(302, "HTTP/1.1 302 Found", kAll)},
        {"no number", "HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n", Dropped(-1, "HTTP/1.1 -1 ", 34)},
        {"a letter in the status", "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n", Dropped(-1, "HTTP/1.1 -1 OK", 38)},
        {"a status beyond 32 bits", "HTTP/1.1 99999999999 Big\r\nContent-Length: 0\r\n\r\n",
         Dropped(-1, "HTTP/1.1 -1 Big", 47)},
        // The version as the policy needs it: one that does not read is HTTP/1.1's.
        {"HTTP/0.9", "HTTP/0.9 404 Not Found\r\nContent-Length: 0\r\n\r\n",
         Dropped(404, "HTTP/0.9 404 Not Found", kAll)},
        {"HTTP/1.00", "HTTP/1.00 404 Not Found\r\nContent-Length: 0\r\n\r\n",
         Dropped(404, "HTTP/1.0 404 Not Found", kAll)},
        {"a version that does not read", "HTTP/1.x 404 Not Found\r\nContent-Length: 0\r\n\r\n",
         Dropped(404, "HTTP/1.1 404 Not Found", kAll)},
        {"no version", "XYZ 404 Not Found\r\nContent-Length: 0\r\n\r\n", Dropped(404, "HTTP/1.1 404 Not Found", kAll)},
        {"an HTTP/1.0 head frames as any", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok",
         [] {
             Result r = Kept("ok", kAll);
             r.statusLine = "HTTP/1.0 200 OK";
             return r;
         }()},
        {"nothing", "", Transport(TransportError::ClosedBeforeAnswering)},
        {"cut in the status line", "HTTP/1.1 2", Transport(TransportError::CutShort)},
        {"cut in a head", "HTTP/1.1 200 OK\r\nContent-Le", Transport(TransportError::CutShort)},
        {"cut after a 100", "HTTP/1.1 100 Continue\r\n\r\n", Transport(TransportError::CutShort)},
        {"cut after a 103", "HTTP/1.1 103 Early Hints\r\n\r\n", Transport(TransportError::CutShort)},
        {"an absurd length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         Transport(TransportError::BodyBeyondBound)},
        {"a chunk beyond the body bound", Chunked("200 OK", "4000001\r\n"), Transport(TransportError::BodyBeyondBound)},
        // Not refused by the bound: only the close ends it.
        {"a chunk just within the body bound", Chunked("200 OK", "3FFFFFF\r\n"),
         Transport(TransportError::ClosedInBody)},
        // A dropped body is read as it arrives: no bound on its size.
        {"a dropped body's absurd length",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 99999999999999999999999\r\n\r\nnone",
         Dropped(404, "HTTP/1.1 404 Not Found", kAll, true)},
        {"a dropped chunk beyond the body bound", Chunked("404 Not Found", "4000001\r\nnone"),
         Dropped(404, "HTTP/1.1 404 Not Found", kAll, true)},
        {"a dropped body to the close", "HTTP/1.1 302 Found\r\nLocation: /\r\n\r\nmoved",
         Dropped(302, "HTTP/1.1 302 Found", kAll, true)},
    };

    // Chunk size lines: hexadecimal digits up to the first space, tab or ';'.
    struct SizeLine {
        std::string line;
        std::optional<TransportError> failure;  // for a kept body; a dropped one's is the same unless noted
        bool dropsPastTheBound = false;         // only the kept body's bound refuses it
    };
    const std::vector<SizeLine> sizeLines = {
        {"", TransportError::BadChunkSize},
        {" 4", TransportError::BadChunkSize},
        {"\t4", TransportError::BadChunkSize},
        {"-4", TransportError::BadChunkSize},
        {"+4", TransportError::BadChunkSize},
        {"0x4", TransportError::BadChunkSize},
        {"4g", TransportError::BadChunkSize},
        {"4.0", TransportError::BadChunkSize},
        {"\xef\xbc\x94", TransportError::BadChunkSize},  // a full-width digit four
        {std::string("4\0", 2), TransportError::BadChunkSize},
        {"10000000000000000", TransportError::BadChunkSize},  // 2^64: beyond 64 bits
        {"fffffffffffffff", TransportError::BodyBeyondBound, true},
        {"0000000000000000000000004", std::nullopt},
        {"4 ", std::nullopt},
        {"4\t;x=y", std::nullopt},
        {"4;", std::nullopt},
        {"4 trailing words", std::nullopt},
    };
    for (const SizeLine& s : sizeLines) {
        const std::string chunks = s.line + "\r\npict\r\n0\r\n\r\n";
        const std::string name = "size line \"" + s.line + "\", ";
        cases.push_back({name + "200", Chunked("200 OK", chunks), s.failure ? Transport(*s.failure) : Kept("pict", kAll)});
        Result dropped = Dropped(404, "HTTP/1.1 404 Not Found", kAll, s.dropsPastTheBound);
        cases.push_back(
            {name + "404", Chunked("404 Not Found", chunks),
             s.failure && !s.dropsPastTheBound ? Transport(*s.failure) : dropped});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result expected = c.expected;
        if (expected.taken == kAll)
            expected.taken = c.bytes.size();
        EXPECT_EQ(Framing(ReadEveryWay(c.bytes)), expected);
    }
}

// Every head's status and fields reach the listener, an interim head's too, in
// order, and only the final head asks where the body goes; a folded line and
// a trailer's fields do not.
TEST(ResponseReaderTest, TellsEveryHeadButNotWhatItPassesOver)
{
    const std::string bytes = "HTTP/1.1 103 Early Hints\r\nSet-Cookie: hint=1\r\n\r\n"
                              "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1\r\n\r\n"
                              "HTTP/1.1 404 Not Found\r\nSet-Cookie: sid=abc; Path=/\r\n"
                              " folded: line\r\n"
                              "no colon\r\n"
                              "Set-cookie2 :  p=\"1\"  \r\nTransfer-Encoding: chunked\r\n\r\n"
                              "4\r\nnone\r\n0\r\nX-Trailer: t\r\n\r\n";
    const Result result = ReadEveryWay(bytes);
    EXPECT_EQ(result.told, (std::vector<std::string>{
                               "status 103 HTTP/1.1 103 Early Hints",
                               "field Set-Cookie: hint=1",
                               "status 100 HTTP/1.1 100 Continue",
                               "field Set-Cookie: early=1",
                               "status 404 HTTP/1.1 404 Not Found",
                               "field Set-Cookie: sid=abc; Path=/",
                               "field Set-cookie2: p=\"1\"",
                               "field Transfer-Encoding: chunked",
                               "head end",
                           }));
    EXPECT_EQ(result.taken, bytes.size());
}

TEST(ResponseReaderTest, LinesAndHeadsAreBounded)
{
    const std::size_t max = ResponseLimits{}.line;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    struct Bound {
        const char* name;
        std::string bytes;
        std::optional<TransportError> failure;  // none: reads as a 200
    };
    const std::vector<Bound> bounds = {
        {"a header line at the bound", ok + "X: " + std::string(max - 3, 'a') + "\r\nContent-Length: 0\r\n\r\n", {}},
        {"a header line beyond it", ok + "X: " + std::string(max - 2, 'a') + "\r\nContent-Length: 0\r\n\r\n",
         TransportError::LineBeyondBound},
        {"a status line beyond it", "HTTP/1.1 200 " + std::string(max, 'a') + "\n\n", TransportError::LineBeyondBound},
        // Within the bound, the line waits for its end: only the close ends it.
        {"a chunk line at the bound, unended but for a CR", Chunked("200 OK", "2;" + std::string(max - 2, 'x') + "\r"),
         TransportError::ClosedInBody},
        {"a chunk line beyond it, unended", Chunked("200 OK", "2;" + std::string(max - 1, 'x')),
         TransportError::LineBeyondBound},
    };
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.name);
        const std::size_t head = b.bytes.find("\r\n") + 2;
        for (const auto& cuts : std::vector<std::vector<std::size_t>>{{}, {head}, {head, b.bytes.size() - 1}}) {
            const Result result = Read(b.bytes, cuts);
            EXPECT_EQ(result.failure, b.failure);
            EXPECT_EQ(result.status, b.failure ? -1 : 200);
        }
    }

    // A line past its bound fails as it arrives, not when the host closes.
    Bytes body;
    Recorder recorder(body);
    ResponseReader reader;
    reader.Start(recorder);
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
    EXPECT_EQ(Read(heads, {}).failure, TransportError::HeaderBeyondBound);
    EXPECT_EQ(Read(heads, {heads.size() / 2}).failure, TransportError::HeaderBeyondBound);

    std::string trailer = Chunked("200 OK", "0\r\n");
    for (int i = 0; i < 1100; ++i)
        trailer += line;
    EXPECT_EQ(Read(trailer + "\r\n", {}).failure, TransportError::TrailerBeyondBound);
}

TEST(ResponseReaderTest, TellsWhatItNeedsAndWhoseBodyItIs)
{
    struct Step {
        const char* name;
        std::string head;
        ResponseReader::Need need;
        std::uint64_t left;
        bool dropping;
        bool direct;
    };
    const std::vector<Step> steps = {
        {"a kept length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", ResponseReader::Need::Body, 9, false, true},
        {"a dropped length", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", ResponseReader::Need::Body, 9, true,
         false},
        {"a kept body to the close", "HTTP/1.1 200 OK\r\n\r\n", ResponseReader::Need::UntilClose,
         ResponseLimits{}.body + 1, false, true},
        {"a dropped body to the close, unbounded", "HTTP/1.1 302 Found\r\n\r\n", ResponseReader::Need::UntilClose,
         std::numeric_limits<std::uint64_t>::max(), true, false},
        {"a kept chunk", Chunked("200 OK", "5\r\n"), ResponseReader::Need::Body, 5, false, true},
        {"a dropped chunk line", Chunked("500 Oops", "5"), ResponseReader::Need::Line, 0, true, false},
        {"a head", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n", ResponseReader::Need::Line, 0, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Bytes body;
        Recorder recorder(body);
        ResponseReader reader;
        reader.Start(recorder);
        reader.Feed(s.head);
        EXPECT_EQ(reader.Next(), s.need);
        if (s.need != ResponseReader::Need::Line) {
            EXPECT_EQ(reader.BodyLeft(), s.left);
        }
        EXPECT_EQ(reader.DroppingBody(), s.dropping);
        EXPECT_EQ(reader.DirectBody() != nullptr, s.direct);
    }

    // Bytes read straight into the body count as fed ones do.
    Bytes body;
    Recorder recorder(body);
    ResponseReader reader;
    reader.Start(recorder);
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
    EXPECT_EQ(recorder.Status(), 200);

    // A reader starts anew on the next response (the status is the
    // listener's: see ResponseTest).
    reader.Start(recorder);
    EXPECT_EQ(reader.Next(), ResponseReader::Need::Line);
    EXPECT_EQ(reader.DirectBody(), nullptr);
    EXPECT_FALSE(reader.EndedByClose());
}

}  // namespace
}  // namespace orrindale
