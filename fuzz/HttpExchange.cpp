#include "HttpExchange.h"

#include <unistd.h>

#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string_view>
#include <typeinfo>

#include "HttpClient.h"
#include "GetWatchdog.h"
#include "LoopbackPeer.h"

namespace orrindale::fuzz {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kTrailer = 7;
// Longer than any Get can take here: the peer closes the connection at the end
// of its bytes, so no read waits for long.
constexpr auto kGetLimit = 5s;

// Aborts a Get that has not returned within kGetLimit, so a hang shows up as a
// broken promise instead of a stalled fuzzer.
using GetGuard = test::GetWatchdog;

struct Outcome {
    enum class Kind { Body, Status, Transport, Aborted, Other } kind = Kind::Other;
    std::int32_t code = 0;
    Bytes body;
    std::string what;
    bool tooSlow = false;
};

Outcome Fetch(HttpClient& client, GetGuard& guard, std::string_view path)
{
    Outcome outcome;
    guard.Arm(client, kGetLimit);
    try {
        client.Get(path, outcome.body);
        outcome.kind = Outcome::Kind::Body;
    } catch (const HttpStatusFailure& failure) {
        outcome.kind = Outcome::Kind::Status;
        outcome.code = failure.Code();
        outcome.what = failure.what();
    } catch (const TransportFailure& failure) {
        outcome.kind = Outcome::Kind::Transport;
        outcome.what = failure.what();
    } catch (const RequestAborted&) {
        outcome.kind = Outcome::Kind::Aborted;
    } catch (const std::exception& failure) {
        outcome.what = std::string(typeid(failure).name()) + ": " + failure.what();
    } catch (...) {
        outcome.what = "an exception that is no std::exception";
    }
    outcome.tooSlow = guard.Disarm();
    return outcome;
}

// ---- What a response says, read independently of the client ----

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool ContainsNoCase(std::string_view text, std::string_view word)
{
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (boost::beast::iequals(text.substr(i, word.size()), word))
            return true;
    return false;
}

// Reads LF-ended lines from a response as the host sent it.
class LineReader {
public:
    explicit LineReader(std::string_view bytes) : bytes_(bytes) {}

    // The next line without its CR LF; empty at the end of the bytes. A line
    // beyond the client's bound sets TooLong(), and so do unended bytes that
    // are beyond it already without a CR at their end, which could still start
    // the line's end.
    std::optional<std::string_view> Next()
    {
        const std::size_t lf = bytes_.find('\n', at_);
        if (lf == std::string_view::npos) {
            const std::string_view rest = bytes_.substr(at_);
            const std::size_t least = rest.size() - (!rest.empty() && rest.back() == '\r' ? 1 : 0);
            tooLong_ = tooLong_ || least > HttpClient::kMaxLine;
            return std::nullopt;
        }
        std::string_view line = bytes_.substr(at_, lf - at_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        tooLong_ = tooLong_ || line.size() > HttpClient::kMaxLine;
        consumed_ += lf + 1 - at_;
        at_ = lf + 1;
        return line;
    }
    std::string_view Rest() const { return bytes_.substr(at_); }
    void Skip(std::size_t count) { at_ += count; }
    bool TooLong() const { return tooLong_; }
    std::size_t Consumed() const { return consumed_; }  // bytes of the lines read so far

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    std::size_t consumed_ = 0;
    bool tooLong_ = false;
};

std::int32_t StatusOf(std::string_view line)
{
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return -1;
    std::string_view field = line.substr(space + 1);
    field = field.substr(0, field.find(' '));
    if (field.empty())
        return -1;
    std::int64_t code = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return -1;
        code = code * 10 + (c - '0');
        if (code > std::numeric_limits<std::int32_t>::max())
            return -1;
    }
    return static_cast<std::int32_t>(code);
}

// A Content-Length value: digits only; saturates beyond 64 bits.
std::optional<std::uint64_t> LengthOf(std::string_view value)
{
    if (value.empty())
        return std::nullopt;
    std::uint64_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        length = length > (std::numeric_limits<std::uint64_t>::max() - digit) / 10
                     ? std::numeric_limits<std::uint64_t>::max()
                     : length * 10 + digit;
    }
    return length;
}

// A chunk size: hex digits up to the first space, tab or ';'.
std::optional<std::uint64_t> ChunkSizeOf(std::string_view line)
{
    line = line.substr(0, line.find_first_of(" \t;"));
    while (line.size() > 1 && line.front() == '0')
        line.remove_prefix(1);
    if (line.empty() || line.size() > 15)
        return std::nullopt;
    std::uint64_t size = 0;
    for (const char c : line) {
        const char lower = static_cast<char>(c | 0x20);
        if (c >= '0' && c <= '9')
            size = size * 16 + static_cast<std::uint64_t>(c - '0');
        else if (lower >= 'a' && lower <= 'f')
            size = size * 16 + static_cast<std::uint64_t>(lower - 'a' + 10);
        else
            return std::nullopt;
    }
    return size;
}

// The final head of a response (after any 100 Continue).
struct Head {
    bool complete = false;  // up to its empty line
    bool tooBig = false;    // a line or the whole block beyond the client's bounds
    std::int32_t status = -1;
    bool location = false;
    bool chunked = false;
    std::optional<std::uint64_t> length;
};

Head ReadHead(LineReader& lines)
{
    Head head;
    for (;;) {
        auto line = lines.Next();
        if (!line)
            return head;
        head = Head{};
        head.status = StatusOf(*line);
        for (;;) {
            line = lines.Next();
            if (!line)
                return head;
            if (line->empty())
                break;
            const auto colon = line->find(':');
            if (colon == std::string_view::npos || line->front() == ' ' || line->front() == '\t')
                continue;
            const std::string_view name = Trim(line->substr(0, colon));
            const std::string_view value = Trim(line->substr(colon + 1));
            if (boost::beast::iequals(name, "Location"))
                head.location = true;  // an empty one too
            else if (boost::beast::iequals(name, "Transfer-Encoding") && ContainsNoCase(value, "chunked"))
                head.chunked = true;
            else if (boost::beast::iequals(name, "Content-Length") && !head.length)
                head.length = LengthOf(value);
        }
        head.tooBig = lines.TooLong() || lines.Consumed() > HttpClient::kMaxHeaderBlock;
        if (head.status != 100) {
            head.complete = true;
            return head;
        }
    }
}

// A chunked body as the client is meant to read it: a connection closed in
// the middle ends it quietly. Empty when the client must fail below HTTP.
std::optional<std::string> ReadChunked(LineReader& lines)
{
    std::string body;
    for (;;) {
        auto line = lines.Next();
        if (lines.TooLong())
            return std::nullopt;
        if (!line)
            return body;
        const auto size = ChunkSizeOf(*line);
        if (!size || *size > HttpClient::kMaxBody - body.size())
            return std::nullopt;
        if (*size == 0)
            break;
        const std::string_view data = lines.Rest().substr(0, static_cast<std::size_t>(*size));
        body += data;
        lines.Skip(data.size());
        if (data.size() < *size)
            return body;
        line = lines.Next();  // the line break after the data, whatever it holds
        if (lines.TooLong())
            return std::nullopt;
        if (!line)
            return body;
    }
    const std::size_t trailerStart = lines.Consumed();
    for (;;) {
        const auto line = lines.Next();
        if (lines.TooLong())
            return std::nullopt;
        if (!line || line->empty())
            return body;
        if (lines.Consumed() - trailerStart > HttpClient::kMaxHeaderBlock)
            return std::nullopt;
    }
}

// What the client must make of a response that it reads alone on its
// connection, up to the host's close.
struct Expected {
    Outcome::Kind kind = Outcome::Kind::Transport;
    std::int32_t code = 0;
    std::string body;
};

Expected ExpectedOutcome(std::string_view response)
{
    LineReader lines(response);
    const Head head = ReadHead(lines);
    Expected expected;
    if (!head.complete || head.tooBig)
        return expected;

    const bool redirect = (head.status >= 300 && head.status <= 399 && head.status != 304) || head.location;
    const bool success = !redirect && head.status >= 200 && head.status <= 299;
    const bool interim = head.status >= 100 && head.status <= 199;
    std::string body;
    if (!interim && head.status != 204 && head.status != 304) {
        if (head.chunked) {
            auto chunked = ReadChunked(lines);
            if (!chunked)
                return expected;
            body = std::move(*chunked);
        } else if (head.length) {
            if (*head.length > HttpClient::kMaxBody)
                return expected;
            body = lines.Rest().substr(0, static_cast<std::size_t>(*head.length));
        } else {
            body = lines.Rest();
        }
    }
    expected.kind = success ? Outcome::Kind::Body : Outcome::Kind::Status;
    expected.code = head.status;
    if (success)
        expected.body = std::move(body);
    return expected;
}

[[noreturn]] void Broken(std::size_t index, const std::string& what)
{
    throw BrokenInvariant("response " + std::to_string(index + 1) + ": " + what);
}

std::string Describe(Outcome::Kind kind, std::int32_t code, std::size_t bodySize)
{
    switch (kind) {
    case Outcome::Kind::Body: return "a body of " + std::to_string(bodySize) + " bytes";
    case Outcome::Kind::Status: return "status failure " + std::to_string(code);
    case Outcome::Kind::Transport: return "a failure below HTTP";
    default: return "something else";
    }
}

// The first response is read alone on a new connection, up to the host's close
// at the latest: the client must make exactly what the response says of it. A
// later one may meet a connection the host closed meanwhile, and a request the
// host never read may have met no connection at all: both may fail below HTTP
// instead.
void Check(const Outcome& outcome, std::string_view response, std::size_t index, bool requestRead)
{
    if (outcome.tooSlow)
        Broken(index, "Get did not return within 5 s");
    if (outcome.kind == Outcome::Kind::Other)
        Broken(index, "Get threw " + outcome.what);
    if (outcome.kind == Outcome::Kind::Aborted)
        Broken(index, "Get was aborted though nobody asked");
    if (outcome.body.size() > HttpClient::kMaxBody)
        Broken(index, "the body is beyond its bound");
    if (outcome.kind != Outcome::Kind::Body && !outcome.body.empty())
        Broken(index, "a failure passed a body on");

    const Expected expected = ExpectedOutcome(response);
    const std::string_view body(reinterpret_cast<const char*>(outcome.body.data()), outcome.body.size());
    const bool exact = outcome.kind == expected.kind &&
                       (outcome.kind != Outcome::Kind::Status || outcome.code == expected.code) &&
                       (outcome.kind != Outcome::Kind::Body || body == expected.body);
    if (exact || ((index > 0 || !requestRead) && outcome.kind == Outcome::Kind::Transport))
        return;
    Broken(index, "got " + Describe(outcome.kind, outcome.code, outcome.body.size()) + ", expected " +
                      Describe(expected.kind, expected.code, expected.body.size()));
}

std::size_t Offset(const std::uint8_t* at, std::size_t length)
{
    return (std::size_t{at[0]} | std::size_t{at[1]} << 8) % (length + 1);
}

std::vector<LoopbackPeer::Response> Decode(std::span<const std::uint8_t> input)
{
    std::vector<LoopbackPeer::Response> responses;
    if (input.size() < kTrailer) {
        responses.push_back({std::string(input.begin(), input.end()), {}});
        return responses;
    }
    const std::span<const std::uint8_t> bytes = input.first(input.size() - kTrailer);
    const std::uint8_t* trailer = input.data() + bytes.size();
    const std::uint8_t mode = trailer[0];
    const std::size_t boundary = mode & 1 ? Offset(trailer + 1, bytes.size()) : bytes.size();
    std::vector<std::size_t> breaks;
    if (mode & 2)
        breaks.push_back(Offset(trailer + 3, bytes.size()));
    if (mode & 4)
        breaks.push_back(Offset(trailer + 5, bytes.size()));
    std::sort(breaks.begin(), breaks.end());

    std::size_t start = 0;
    for (const std::size_t end :
         mode & 1 ? std::vector<std::size_t>{boundary, bytes.size()} : std::vector<std::size_t>{bytes.size()}) {
        LoopbackPeer::Response response;
        response.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                              bytes.begin() + static_cast<std::ptrdiff_t>(end));
        for (const std::size_t at : breaks)
            if (at > start && at < end && (response.breaks.empty() || response.breaks.back() != at - start))
                response.breaks.push_back(at - start);
        responses.push_back(std::move(response));
        start = end;
    }
    return responses;
}

}  // namespace

void CheckHttpExchange(std::span<const std::uint8_t> input)
{
    static LoopbackPeer peer;
    static GetGuard guard;

    const std::vector<LoopbackPeer::Response> responses = Decode(input);
    std::vector<Outcome> outcomes;
    int requests = 0;
    {
        // Lets the peer finish its exchange once the client is gone, whatever
        // way this block is left, so the next input starts afresh.
        struct Finisher {
            LoopbackPeer& peer;
            int& requests;
            ~Finisher() { requests = peer.Finish(); }
        };
        peer.Play(responses, static_cast<int>(::gettid()));
        const Finisher finisher{peer, requests};

        HttpClient client(HttpClient::Endpoint{"127.0.0.1", peer.Port()});
        HttpClient::Hold hold(client);
        for (std::size_t i = 0; i < responses.size(); ++i) {
            if (i > 0)
                peer.AwaitWritten(i);
            outcomes.push_back(Fetch(client, guard, "/v/gfx/apps/" + std::to_string(10 + i) + "/header.jpg"));
        }
    }

    for (std::size_t i = 0; i < responses.size(); ++i)
        Check(outcomes[i], responses[i].bytes, i, static_cast<std::size_t>(requests) > i);
    if (static_cast<std::size_t>(requests) > responses.size())
        throw BrokenInvariant("the host got " + std::to_string(requests) + " requests for " +
                              std::to_string(responses.size()) + " Gets: something was retried or followed");
}

Bytes EncodeExchange(const std::vector<std::string>& responses, const std::vector<std::size_t>& breaks)
{
    Bytes input;
    for (const std::string& response : responses)
        input.insert(input.end(), response.begin(), response.end());
    const auto put = [&input](std::size_t value) {
        input.push_back(static_cast<std::uint8_t>(value & 0xFF));
        input.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
    };
    std::uint8_t mode = responses.size() > 1 ? 1 : 0;
    if (breaks.size() > 0)
        mode |= 2;
    if (breaks.size() > 1)
        mode |= 4;
    input.push_back(mode);
    put(responses.size() > 1 ? responses[0].size() : 0);
    put(breaks.size() > 0 ? breaks[0] : 0);
    put(breaks.size() > 1 ? breaks[1] : 0);
    return input;
}

}  // namespace orrindale::fuzz
