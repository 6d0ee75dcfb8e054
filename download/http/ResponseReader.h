#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Bytes.h"
#include "ReaderLeniency.h"
#include "ResponseLimits.h"

namespace orrindale {

// A 101 switches the connection to another protocol, which this client never
// asks for: it is a final answer, without a body, after which the connection
// carries no more HTTP.
constexpr std::int32_t kSwitchingProtocols = 101;

// A 1xx answer other than 101 is interim (100 Continue, 103 Early Hints, ...):
// the final answer to the same request follows it.
constexpr bool IsInterim(std::int32_t code) noexcept
{
    return code >= 100 && code <= 199 && code != kSwitchingProtocols;
}

// A status line's version; one that does not read counts as HTTP/1.1.
struct HttpVersion {
    std::uint32_t major = 1;
    std::uint32_t minor = 1;
    auto operator<=>(const HttpVersion&) const = default;
};

// What a status line says, read as the reader reads it
// (leniency::AnyStatusLine): the code is the second space-separated
// field as a decimal number, -1 when it is not one; the reason is what
// follows the code's space; the version is the first field's.
struct StatusLine {
    std::int32_t code = -1;
    std::string_view reason;
    HttpVersion version;
};
StatusLine ReadStatusLine(std::string_view line);

// Frames one HTTP/1.x response out of the bytes a host sends, with no socket
// and no policy: whoever owns the connection feeds it bytes and asks what it
// needs next. It tells its Listener each head's status and fields and asks
// it, once the final head is in, where the body goes; what any of it means
// (cookies, redirects, success, whether the connection stays open) is the
// listener's to decide.
//
// It passes over interim heads (1xx but 101), knows which responses have no
// body, and holds a hostile host to its bounds (ResponseLimits): a line, the
// header block, a kept body and the chunk sizes. Every breach throws
// TransportFailure with its TransportError; nothing else throws. What it
// tolerates beyond a strict reading of HTTP/1.1 is each a ReaderLeniency.
class ResponseReader {
public:
    // Who hears what the response says, and decides what to keep of it.
    class Listener {
    public:
        // Each head's status line, an interim head's too, read once.
        virtual void OnStatus(std::int32_t code, std::string_view reason, HttpVersion version) = 0;
        // Each field of each head, name and value without the spaces around
        // them. A folded line and a trailer's fields are not told.
        virtual void OnField(std::string_view name, std::string_view value) = 0;
        // The final head has ended. Where the body goes, if there is one: into
        // the Bytes returned (empty, and held to the body bound), or nowhere
        // when null, dropped as it arrives.
        virtual Bytes* OnHeadEnd() = 0;

    protected:
        ~Listener() = default;
    };

    ResponseReader() = default;
    explicit ResponseReader(const ResponseLimits& limits) noexcept : limits_(limits) {}

    const ResponseLimits& Limits() const noexcept { return limits_; }

    // What it waits for.
    enum class Need {
        Line,        // the rest of a line: more bytes, kept with the ones not taken
        Body,        // up to BodyLeft() body bytes
        UntilClose,  // body bytes up to the host's close, at most BodyLeft() of them
        Done,        // the response is complete; the bytes not taken belong to the next
    };

    // Starts on a new response, told to listener, which must outlive it.
    void Start(Listener& listener) noexcept;

    // Takes what it can of data and returns how much it took. It stops only
    // at the end of the response or of data, or before a line whose end has
    // not arrived: the caller keeps the bytes not taken and feeds them again,
    // with more behind them, once more have come.
    std::size_t Feed(std::string_view data);

    // The host closed the connection. A body that runs to the close, a
    // dropped body or a trailer ends there and Next() is Done; a head, or a
    // kept body short of its length or its last chunk, is a TransportFailure.
    void Close();

    Need Next() const noexcept;

    // Body bytes still expected when Next() is Body or UntilClose.
    std::uint64_t BodyLeft() const noexcept { return left_; }

    // The body being read is one the listener drops.
    bool DroppingBody() const noexcept { return inBody_ && !body_ && state_ != State::Done; }

    // For reading a kept body straight off the socket when no bytes wait:
    // where the body grows, or null when the bytes must come through Feed.
    Bytes* DirectBody() noexcept { return state_ == State::Data ? body_ : nullptr; }
    // n bytes (1 <= n <= BodyLeft()) were appended to *DirectBody().
    void Appended(std::size_t n);

    // The host's close ended the response: the connection is gone.
    bool EndedByClose() const noexcept { return endedByClose_; }

private:
    enum class State {
        StatusLine,
        HeaderLine,
        Data,  // a Content-Length body, a chunk's data, or a body up to the close
        ChunkSize,
        ChunkEnd,  // the line break after a chunk's data
        Trailer,
        Done,
    };

    // The whole line at the front of data, or false while its end is missing.
    bool TakeLine(std::string_view data, std::size_t& taken, std::string_view& line, std::size_t& size);
    void StatusLineIn(std::string_view line);
    void Field(std::string_view line);
    void HeadEnded();
    // What a head said, before the next head (an interim head's final one).
    void ForgetHead() noexcept;
    void DataEnded();
    void Finish() noexcept { state_ = State::Done; }

    ResponseLimits limits_;
    Listener* listener_ = nullptr;
    Bytes* body_ = nullptr;  // where a kept body goes; null while there is none or it is dropped

    State state_ = State::Done;
    bool inBody_ = false;
    std::size_t scanned_ = 0;  // bytes of the unended line already searched for its end

    std::size_t headerBytes_ = 0;  // every head's lines so far, interim ones too
    std::size_t trailerBytes_ = 0;
    std::uint64_t left_ = 0;       // body bytes still expected in State::Data
    std::uint64_t bodyTotal_ = 0;  // a kept body's chunk data so far
    bool chunked_ = false;
    bool toClose_ = false;  // the body runs up to the close

    // What the head being read says of the framing.
    bool interim_ = false;   // a final head follows it
    bool bodiless_ = false;  // a 101, 204 or 304: no body, whatever the fields say
    std::optional<std::uint64_t> length_;  // a Content-Length's
    bool endedByClose_ = false;
};

}  // namespace orrindale
