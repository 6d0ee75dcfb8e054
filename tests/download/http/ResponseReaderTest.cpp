#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Failures.h"
#include "HttpCases.h"
#include "ResponseReader.h"

namespace orrindale {
namespace {

using test::Chunked;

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

// What a reading came to, compared whole: the framing, and what the listener heard.
struct Result : test::HttpReading {
    std::vector<std::string> told;

    bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Result& r)
{
    out << static_cast<const test::HttpReading&>(r) << ", told";
    for (const std::string& t : r.told)
        out << " [" << t << "]";
    return out;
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
test::HttpReading Framing(const Result& result)
{
    return result;
}

// Every case of the table, read every way; a long one (a line at its bound,
// a head block beyond its own) whole and cut after its first line and before
// its last byte, which pass its lines' bounds in pieces.
TEST(ResponseReaderTest, ResponsesReadTheSameHoweverTheBytesArrive)
{
    constexpr std::size_t kEveryWayUpTo = 2048;
    for (const test::HttpCase& c : test::HttpCases()) {
        SCOPED_TRACE(c.name);
        const test::HttpReading expected = c.ExpectedReading();
        if (c.bytes.size() <= kEveryWayUpTo) {
            EXPECT_EQ(Framing(ReadEveryWay(c.bytes)), expected);
            continue;
        }
        const std::size_t head = c.bytes.find("\r\n") + 2;
        for (const auto& cuts : std::vector<std::vector<std::size_t>>{{}, {head}, {head, c.bytes.size() - 1}})
            EXPECT_EQ(Framing(Read(c.bytes, cuts)), expected);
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
    // A line at its bound and one beyond it are cases of the table (HttpCases).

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
