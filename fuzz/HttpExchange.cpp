#include "HttpExchange.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string_view>

#include "Cookies.h"
#include "FetchOutcome.h"
#include "HttpClient.h"
#include "LoopbackServer.h"
#include "Response.h"
#include "StoreAddress.h"

namespace orrindale::fuzz {

namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using Reply = LoopbackServer::Reply;
using Then = Reply::Then;

constexpr std::size_t kTrailer = 7;
constexpr std::uint8_t kTwoResponses = 1;
constexpr std::uint8_t kFirstBreak = 2;
constexpr std::uint8_t kSecondBreak = 4;
constexpr std::uint8_t kStall = 8;

// Longer than any Fetch can take here: the host closes the connection where the
// client waits for more, and a stalled Fetch is aborted at once.
constexpr auto kGetLimit = 5s;
// A stalled Fetch is aborted this long after it starts: by then the client
// mostly waits for the host, and an abort that comes sooner must do as well.
constexpr auto kAbortAfter = 1ms;
// The pause between two pieces of one response, in which the client reads
// what came so far.
constexpr auto kPiecePause = 100us;

using test::FetchOutcome;
using Kind = FetchOutcome::Kind;

// One response of an input, and the offsets inside it at which the host pauses.
struct Piece {
    std::string bytes;
    std::vector<std::size_t> breaks;  // ascending, inside bytes
};

// What the client's reader makes of a response fed to it whole, on its own.
struct WholeReading {
    FetchOutcome expected;  // its kind, code and body
    bool waits = false;     // it wants more than the bytes: only the host's close, or an abort, ends the Fetch
    bool reusable = false;  // the connection may carry the next request
};

WholeReading ReadWhole(std::string_view bytes, std::string_view path)
{
    WholeReading reading;
    FetchOutcome& expected = reading.expected;
    CookieJar cookies;
    Bytes body;
    // The client's own reading of a response, on the bytes fed whole.
    Response response;
    response.Start(cookies, HttpClient::kHost, path, body);
    ResponseReader& reader = response.Reader();
    try {
        const std::size_t taken = reader.Feed(bytes);
        reading.waits = reader.Next() != ResponseReader::Need::Done;
        if (reading.waits)
            reader.Close();  // what the host does unless it stalls
        reading.reusable = !reading.waits && taken == bytes.size() && response.KeepsConnection();
        expected.kind = response.Received() ? Kind::Body : Kind::Status;
        expected.code = response.Status();
    } catch (const TransportFailure& failure) {
        expected.kind = Kind::Transport;
        expected.what = failure.what();
    }
    if (expected.kind == Kind::Body)
        expected.body.assign(body.begin(), body.end());
    return reading;
}

// The host's answer: the pieces, then what becomes of the connection. Where
// the reader is done, the host keeps the connection open, so a client that
// waits on has to hang; where it waits, the host closes (or stalls).
Reply Answer(const Piece& piece, const WholeReading& reading, bool stall)
{
    Reply reply;
    std::size_t at = 0;
    for (std::size_t i = 0; i <= piece.breaks.size(); ++i) {
        const std::size_t end = i < piece.breaks.size() ? piece.breaks[i] : piece.bytes.size();
        reply.steps.push_back({i > 0 ? kPiecePause : 0us, piece.bytes.substr(at, end - at)});
        at = end;
    }
    if (reading.waits)
        reply.then = stall ? Then::StallForever : Then::Close;
    else
        reply.then = reading.expected.kind == Kind::Transport ? Then::Close : Then::KeepOpen;
    return reply;
}

std::size_t Offset(const std::uint8_t* at, std::size_t length)
{
    return (std::size_t{at[0]} | std::size_t{at[1]} << 8) % (length + 1);
}

std::vector<Piece> Decode(std::span<const std::uint8_t> input, bool& stall)
{
    std::vector<Piece> pieces;
    stall = false;
    if (input.size() < kTrailer) {
        pieces.push_back({std::string(input.begin(), input.end()), {}});
        return pieces;
    }
    const std::span<const std::uint8_t> bytes = input.first(input.size() - kTrailer);
    const std::uint8_t* trailer = input.data() + bytes.size();
    const std::uint8_t mode = trailer[0];
    stall = mode & kStall;
    const std::size_t boundary = mode & kTwoResponses ? Offset(trailer + 1, bytes.size()) : bytes.size();
    std::vector<std::size_t> breaks;
    if (mode & kFirstBreak)
        breaks.push_back(Offset(trailer + 3, bytes.size()));
    if (mode & kSecondBreak)
        breaks.push_back(Offset(trailer + 5, bytes.size()));
    std::sort(breaks.begin(), breaks.end());

    std::size_t start = 0;
    for (const std::size_t end : mode& kTwoResponses ? std::vector<std::size_t>{boundary, bytes.size()}
                                                     : std::vector<std::size_t>{bytes.size()}) {
        Piece piece;
        piece.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                           bytes.begin() + static_cast<std::ptrdiff_t>(end));
        for (const std::size_t at : breaks)
            if (at > start && at < end && (piece.breaks.empty() || piece.breaks.back() != at - start))
                piece.breaks.push_back(at - start);
        pieces.push_back(std::move(piece));
        start = end;
    }
    return pieces;
}

// The answers of the exchange in progress, and the connection each request came on.
struct Script {
    std::mutex mutex;
    std::vector<Reply> answers;
    std::vector<int> connections;
};

Reply NextAnswer(Script& script, const LoopbackServer::Request& request)
{
    std::lock_guard lock(script.mutex);
    const std::size_t index = script.connections.size();
    script.connections.push_back(request.connection);
    return index < script.answers.size() ? script.answers[index] : Reply::Raw({}, Then::Close);
}

[[noreturn]] void Broken(std::size_t index, const std::string& what)
{
    throw BrokenInvariant("response " + std::to_string(index + 1) + ": " + what);
}

void Check(const FetchOutcome& outcome, const FetchOutcome& expected, std::size_t index)
{
    if (outcome.tooSlow)
        Broken(index, "Fetch did not return within 5 s");
    if (outcome.kind == Kind::Other)
        Broken(index, "Fetch threw " + outcome.what);
    if (outcome.kind != Kind::Body && !outcome.body.empty())
        Broken(index, "a failure passed a body on");
    if (!test::Matches(outcome, expected))
        Broken(index, "got " + Describe(outcome) + ", expected " + Describe(expected));
}

}  // namespace

void CheckHttpExchange(std::span<const std::uint8_t> input)
{
    // One host for every input: an exchange costs a connection and no more.
    static Script script;
    static LoopbackServer host([](const LoopbackServer::Request& request) { return NextAnswer(script, request); },
                               LoopbackServer::Recording::CountsOnly);
    static test::FetchWatchdog guard;
    static test::FetchWatchdog aborter;

    bool stall = false;
    const std::vector<Piece> pieces = Decode(input, stall);
    const std::size_t count = pieces.size();
    std::vector<std::string> paths;
    std::vector<WholeReading> readings;
    // The first Fetch the host stalls, if any: it and every later one end aborted.
    std::size_t stalled = count;
    {
        std::lock_guard lock(script.mutex);
        script.answers.clear();
        script.connections.clear();
        for (std::size_t i = 0; i < count; ++i) {
            paths.push_back(store::HeaderPath(10 + i));
            readings.push_back(ReadWhole(pieces[i].bytes, paths[i]));
            script.answers.push_back(Answer(pieces[i], readings[i], stall));
            if (stall && readings[i].waits && stalled == count)
                stalled = i;
        }
    }
    const std::uint64_t answeredBefore = host.AnswerCount();

    std::vector<FetchOutcome> outcomes;
    {
        HttpClient client(HttpClient::Endpoint{"127.0.0.1", host.Port()});
        HttpClient::Hold hold(client);
        for (std::size_t i = 0; i < count; ++i) {
            // Bytes beyond the end of the last response must be there when the
            // client looks at its connection again.
            if (i > 0 && i <= stalled)
                host.WaitForAnswers(answeredBefore + i, kGetLimit);
            if (i == stalled)
                aborter.Arm(client, kAbortAfter);
            outcomes.push_back(test::Fetch(client, guard, paths[i], kGetLimit));
            if (i == stalled)
                aborter.Disarm();
        }
    }
    if (!host.WaitUntilAllClosed(kGetLimit))
        throw BrokenInvariant("a connection stayed open after the client was gone");
    std::vector<int> connections;
    {
        std::lock_guard lock(script.mutex);
        connections = script.connections;
    }

    for (std::size_t i = 0; i < count; ++i)
        Check(outcomes[i], i < stalled ? readings[i].expected : test::Aborted(), i);

    // One request a Fetch, none once aborted (the stalled one's may have gone
    // out before the abort, or not).
    const std::size_t requests = connections.size();
    if (stalled == count ? requests != count : requests != stalled && requests != stalled + 1)
        throw BrokenInvariant("the host got " + std::to_string(requests) + " requests for " + std::to_string(count) +
                              " Fetches" +
                              (stalled < count ? ", the Fetch " + std::to_string(stalled + 1) + " aborted" : ""));
    if (requests == 2 && (connections[1] == connections[0]) != readings[0].reusable)
        throw BrokenInvariant(readings[0].reusable ? "the second request did not reuse the connection the first "
                                                     "response left usable"
                                                   : "the second request reused a connection the first response "
                                                     "left unusable");
}

Bytes EncodeExchange(const std::vector<std::string>& responses, const std::vector<std::size_t>& breaks, bool stall)
{
    Bytes input;
    for (const std::string& response : responses)
        input.insert(input.end(), response.begin(), response.end());
    const auto put = [&input](std::size_t value) {
        input.push_back(static_cast<std::uint8_t>(value & 0xFF));
        input.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
    };
    std::uint8_t mode = responses.size() > 1 ? kTwoResponses : 0;
    if (breaks.size() > 0)
        mode |= kFirstBreak;
    if (breaks.size() > 1)
        mode |= kSecondBreak;
    if (stall)
        mode |= kStall;
    input.push_back(mode);
    put(responses.size() > 1 ? responses[0].size() : 0);
    put(breaks.size() > 0 ? breaks[0] : 0);
    put(breaks.size() > 1 ? breaks[1] : 0);
    return input;
}

}  // namespace orrindale::fuzz
