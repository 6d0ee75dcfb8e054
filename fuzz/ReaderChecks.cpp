#include "ReaderChecks.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/vector_body.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "BrokenInvariant.h"
#include "Cookies.h"
#include "Failures.h"
#include "ReaderLeniency.h"
#include "Response.h"
#include "StoreAddress.h"

namespace orrindale::fuzz {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

constexpr std::string_view kHost = store::kHost;
const std::string kPath = store::HeaderPath(10);

void Expect(bool holds, const char* promise)
{
    if (!holds)
        throw BrokenInvariant(promise);
}

// All the reader frames, and the client's policy makes, of one response,
// whichever way the bytes came.
struct Reading {
    std::optional<TransportError> failure;  // empty when it read the response
    std::int32_t status = -1;
    bool redirect = false;
    bool success = false;
    bool closeAfter = false;
    Bytes body;
    std::size_t taken = 0;  // bytes of the input that belonged to the response
    std::string cookies;    // what the jar sends back afterwards

    bool operator==(const Reading&) const = default;
};

// How the first byte says to read: with the client's bounds or with small
// ones (so that short inputs reach them), partly straight into the body or
// all through Feed, and in pieces of which sizes.
struct Way {
    ResponseLimits limits;
    bool direct = false;
    std::size_t longest = 0;  // pieces run 1, 2, ... up to this, then anew; 0: all at once
};

Way WayOf(std::uint8_t cut)
{
    Way way;
    if ((cut & 0x80) == 0)
        way.limits = {.line = 64, .headerBlock = 256, .body = 512};
    // What a length makes it reserve changes nothing it reads; at the
    // client's 4 MiB, poisoning the sanitizer's shadow of each reservation
    // took most of the time.
    way.limits.reserve = 1024;
    way.direct = (cut & 0x40) != 0;
    const unsigned pieces = cut & 0x3f;
    way.longest = pieces % 8 == 0 ? 0 : (pieces % 8 == 7 ? 1 : pieces / 8 + 2);
    return way;
}

// Plays a connection: keeps the bytes not taken, adds the next piece behind
// them, and checks after every step that the reader asks for something it
// can make progress on.
Reading Read(std::string_view input, const Way& way)
{
    Reading reading;
    CookieJar jar;
    Response response(way.limits);
    response.Start(jar, kHost, kPath, reading.body);
    ResponseReader& reader = response.Reader();
    std::string pending;
    std::size_t offered = 0;
    std::size_t piece = 0;
    try {
        while (reader.Next() != ResponseReader::Need::Done) {
            if (offered == input.size()) {
                reader.Close();
                Expect(reader.Next() == ResponseReader::Need::Done, "the reader is done after the close");
                break;
            }
            piece = way.longest == 0 ? input.size() : piece % way.longest + 1;
            const std::size_t size = std::min(piece, input.size() - offered);
            if (Bytes* direct = reader.DirectBody(); way.direct && direct && pending.empty()) {
                Expect(reader.BodyLeft() > 0, "a body in progress wants bytes");
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, reader.BodyLeft()));
                direct->insert(direct->end(), input.begin() + static_cast<std::ptrdiff_t>(offered),
                               input.begin() + static_cast<std::ptrdiff_t>(offered + n));
                offered += n;
                reader.Appended(n);
                continue;
            }
            pending.append(input.substr(offered, size));
            offered += size;
            const std::size_t taken = reader.Feed(pending);
            Expect(taken <= pending.size(), "the reader takes no more than it is given");
            pending.erase(0, taken);
            // Bytes left from before were searched already: look at the new ones only.
            const std::size_t fresh = taken == 0 ? pending.size() - size : 0;
            switch (reader.Next()) {
            case ResponseReader::Need::Done: break;
            case ResponseReader::Need::Line:
                // What it leaves is the start of a line: no line end, and no
                // longer than a line may be (a CR may wait for its LF).
                Expect(pending.find('\n', fresh) == std::string::npos, "a whole line is left untaken");
                Expect(pending.size() <= way.limits.line + 1, "an unended line beyond the bound is held");
                break;
            case ResponseReader::Need::Body:
            case ResponseReader::Need::UntilClose:
                Expect(pending.empty(), "body bytes are left untaken");
                Expect(reader.BodyLeft() > 0, "a body in progress wants bytes");
                break;
            }
            Expect(reading.body.size() <= way.limits.body, "a body beyond the bound is held");
        }
        reading.taken = offered - pending.size();
        reading.status = response.Status();
        reading.redirect = response.Redirect();
        reading.success = response.Received();
        reading.closeAfter = !response.KeepsConnection();
    } catch (const TransportFailure& failure) {
        reading = Reading{};
        reading.failure = failure.Reason();
        Expect(std::string_view(failure.what()).size() > 0, "a failure says what failed");
    }
    reading.cookies = jar.HeaderFor(kHost, kPath);
    return reading;
}

// Some of the client's leniencies.
class Leniencies {
public:
    void Add(ReaderLeniency leniency) noexcept { bits_ |= 1u << static_cast<unsigned>(leniency); }
    bool Empty() const noexcept { return bits_ == 0; }

private:
    unsigned bits_ = 0;
};

// The second opinion: Beast's parser on the same bytes.
struct BeastReading {
    std::int32_t status = 0;
    // A Location among the head's fields (a trailer's do not count).
    bool location = false;
    // The leniencies under which the client may frame the body otherwise
    // than Beast, if the head gives them a hold.
    Leniencies framing;
    Bytes body;
    std::size_t used = 0;  // where the final message ended
};

// Folded lines are joined to the field before by Beast and passed over by
// the client (ReaderLeniency::FoldedLinePassedOver).
bool HasFoldedLine(std::string_view head)
{
    for (std::size_t i = head.find('\n'); i != std::string_view::npos; i = head.find('\n', i + 1))
        if (leniency::FoldedLinePassedOver(head.substr(i + 1)))
            return true;
    return false;
}

// Beast reads interim responses as messages of their own; the client passes
// over them, so the final message is the first that is not interim.
// Empty when Beast does not read a complete final message.
std::optional<BeastReading> ReadWithBeast(std::string_view input)
{
    std::size_t offset = 0;
    for (;;) {
        http::response_parser<http::vector_body<std::uint8_t>> parser;
        // The head first: Beast adds a chunked body's trailer fields to the
        // head's, and a Location there is no redirect for the client.
        parser.eager(false);
        bool location = false;
        parser.header_limit(std::numeric_limits<std::uint32_t>::max());
        // No body longer than the input can complete; Beast would reserve
        // what a Content-Length says before the bytes came.
        parser.body_limit(input.size());
        beast::error_code ec;
        const std::size_t start = offset;
        while (!parser.is_done() && offset < input.size()) {
            const std::size_t used = parser.put(boost::asio::buffer(input.data() + offset, input.size() - offset), ec);
            offset += used;
            if (!parser.eager() && parser.is_header_done()) {
                location = parser.get().count(http::field::location) > 0;
                parser.eager(true);
            }
            if (ec == http::error::need_more) {
                ec = {};
                if (used == 0)
                    break;
                continue;
            }
            if (ec)
                return std::nullopt;
        }
        if (!parser.is_done()) {
            if (offset != input.size() || !parser.is_header_done())
                return std::nullopt;
            parser.put_eof(ec);
            if (ec || !parser.is_done())
                return std::nullopt;
        }
        // Beast takes CR LF line ends only: the head ends at the first empty line.
        const std::size_t headEnd = std::min(input.find("\r\n\r\n", start), input.size());
        const auto& message = parser.get();
        if (IsInterim(static_cast<std::int32_t>(message.result_int())))
            continue;
        BeastReading reading;
        reading.status = static_cast<std::int32_t>(message.result_int());
        reading.location = location;
        const auto lengths = message.count(http::field::content_length);
        const auto codings = message.count(http::field::transfer_encoding);
        const bool chunkedAlone = codings == 1 && beast::iequals(message[http::field::transfer_encoding], "chunked");
        const std::string_view head = input.substr(start, headEnd - start);
        if (lengths > 1)
            reading.framing.Add(ReaderLeniency::FirstContentLength);
        if (codings != 0 && !(chunkedAlone && lengths == 0))
            reading.framing.Add(ReaderLeniency::ChunkedAnywhere);
        if (HasFoldedLine(head))
            reading.framing.Add(ReaderLeniency::FoldedLinePassedOver);
        reading.body = message.body();
        reading.used = offset;
        return reading;
    }
}

}  // namespace

// Known differences, where only the reader's own promises are checked:
// - The client reads what Beast refuses, each a ReaderLeniency: BareLf,
//   AnyStatusLine (a code of any digits, or none: -1; any version text),
//   FirstContentLength, ChunkedAnywhere (Beast takes ";x chunked" for no
//   chunked coding), ChunkSizeCut, ChunkEndText, DroppedBodyAnyLength (a
//   dropped body the host cuts short ends quietly for the client and is an
//   error for Beast), LineWithoutColonPassedOver, FieldTextUnchecked (field
//   names with any bytes, values with control bytes).
// - The client holds the host to bounds Beast is told to drop here
//   (ResponseLimits: a line, the heads, a kept body).
// - FoldedLinePassedOver: a folded line continues the field before it for
//   Beast and says nothing to the client; and "Content-Length: 5, 5" is one
//   length for Beast and none for the client (FirstContentLength). Bodies and
//   message ends are compared only where no framing leniency can matter.
void CheckResponseReader(std::span<const std::uint8_t> input)
{
    if (input.empty())
        return;
    const std::uint8_t cut = input[0];
    const std::string_view sent(reinterpret_cast<const char*>(input.data()) + 1, input.size() - 1);

    // Byte by byte is one of the ways the first byte picks: done for every
    // input, it would take most of the time.
    const Way way = WayOf(cut);
    Way atOnce = way;
    atOnce.direct = false;
    atOnce.longest = 0;
    const Reading whole = Read(sent, atOnce);
    if (way.direct || way.longest != 0)
        Expect(Read(sent, way) == whole, "read in pieces, the response reads otherwise");

    if (!whole.failure) {
        Expect(whole.taken <= sent.size(), "the response ends within the input");
        Expect(!whole.success || (whole.status >= 200 && whole.status <= 299), "a success is a 2xx");
        Expect(!whole.success || !whole.redirect, "a success is no redirect");
        Expect(whole.success || whole.body.empty(), "a failure keeps no body");
    }

    const auto beast = ReadWithBeast(sent);
    if (!beast)
        return;
    if (whole.failure) {
        // Beast is told to take any size; the client fails beyond its bounds.
        // Where the two may frame the body differently, the client may also
        // fail on what it takes for a chunk size.
        const bool bound = whole.failure == TransportError::LineBeyondBound ||
                           whole.failure == TransportError::HeaderBeyondBound ||
                           whole.failure == TransportError::TrailerBeyondBound ||
                           whole.failure == TransportError::BodyBeyondBound;
        Expect(!beast->framing.Empty() || bound, "a response Beast reads whole fails");
        return;
    }
    Expect(whole.status == beast->status, "Beast reads another status");
    Expect(!beast->location || !whole.success, "a response with a Location is a success");
    Expect(!beast->location || whole.redirect, "a response with a Location is no redirect");
    if (!beast->framing.Empty())
        return;
    Expect(whole.taken == beast->used, "Beast ends the response elsewhere");
    if (whole.success)
        Expect(whole.body == beast->body, "Beast reads another body");
}

}  // namespace orrindale::fuzz
