#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace orrindale {

// Frames one HTTP/1.x response out of the bytes a host sends, with no socket
// and no policy: whoever owns the connection feeds it bytes and asks what it
// needs next. It tells its Listener each head's status line and fields and
// asks it, once the final head is in, where the body goes; what any of it
// means (cookies, redirects, success, whether the connection stays open) is
// the listener's to decide.
//
// It passes over interim heads (1xx but 101), knows which responses have no body, and
// holds a hostile host to its bounds: a line, the header block, a kept body
// and the chunk sizes. A body the listener drops is read as it arrives,
// whatever its length. Every breach throws TransportFailure with its
// TransportError; nothing else throws.
//
// What it tolerates, each on purpose:
// - bare LF line ends, as well as CR LF;
// - a folded (obsolete continuation) header line, which is passed over;
// - several Content-Length fields: the first that is a number counts;
// - "chunked" anywhere in Transfer-Encoding, which then wins over a length;
// - a chunk size line cut at the first space, tab or ';', whatever follows;
// - any text before the line end after a chunk's data;
// - a status line whose code is no number (the status is then -1).
//
// Its buffers keep their capacity from one response to the next.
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

class ResponseReader {
public:
    // Bounds on what a hostile host can make the client hold in memory.
    static constexpr std::size_t kMaxLine = 16384;           // a status, header or chunk line
    static constexpr std::size_t kMaxHeaderBlock = 1 << 20;  // all head lines together, or a trailer
    static constexpr std::size_t kMaxBody = 64u << 20;       // a kept body

    // Most a Content-Length may make it reserve before the bytes arrive.
    static constexpr std::size_t kMaxReserve = 4u << 20;

    // The bounds it holds a host to; tests and fuzzing make them small.
    struct Limits {
        std::size_t line = kMaxLine;
        std::size_t headerBlock = kMaxHeaderBlock;
        std::uint64_t body = kMaxBody;
        std::size_t reserve = kMaxReserve;
    };

    // Who hears what the response says, and decides what to keep of it.
    class Listener {
    public:
        // Each head's status line, an interim head's too, with its code: the
        // second space-separated field as a decimal number, -1 when it is not one.
        virtual void OnStatus(std::int32_t code, std::string_view line) = 0;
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
    explicit ResponseReader(Limits limits) noexcept : limits_(limits) {}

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

    // The final head's status code (-1 when not a number) and line; valid once it is in.
    std::int32_t Status() const noexcept { return status_; }
    const std::string& StatusLine() const noexcept { return statusLine_; }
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

    Limits limits_;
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

    std::int32_t status_ = -1;
    std::string statusLine_;
    bool hasLength_ = false;
    std::uint64_t length_ = 0;
    bool endedByClose_ = false;
};

}  // namespace orrindale
