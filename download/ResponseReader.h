#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "Cookies.h"

namespace orrindale {

// Reads one HTTP/1.1 response out of the bytes a host sends, with no socket:
// whoever owns the connection feeds it bytes and asks what it needs next.
//
// It skips any 100 Continue, stores the cookies every head sets, decides the
// outcome (success, redirect or failure) once the final head is in, keeps the
// body of a success and drops any other, and holds a hostile host to the
// client's bounds: a line, the header block, a success's body and the chunk
// sizes. A failure's body is dropped as it arrives, whatever its length.
// Every breach throws TransportFailure; nothing else throws.
//
// Its buffers keep their capacity from one response to the next.
class ResponseReader {
public:
    // Bounds on what a hostile host can make the client hold in memory.
    static constexpr std::size_t kMaxLine = 16384;           // a status, header or chunk line
    static constexpr std::size_t kMaxHeaderBlock = 1 << 20;  // all head lines together, or a trailer
    static constexpr std::size_t kMaxBody = 64u << 20;       // a response body

    // Most a Content-Length may make it reserve before the bytes arrive.
    static constexpr std::size_t kMaxReserve = 4u << 20;

    // The bounds it holds a host to; tests and fuzzing make them small.
    struct Limits {
        std::size_t line = kMaxLine;
        std::size_t headerBlock = kMaxHeaderBlock;
        std::uint64_t body = kMaxBody;
        std::size_t reserve = kMaxReserve;
    };

    ResponseReader() = default;
    explicit ResponseReader(Limits limits) noexcept : limits_(limits) {}

    // What it waits for.
    enum class Need {
        Line,        // the rest of a line: more bytes, kept with the ones not taken
        Body,        // up to BodyLeft() body bytes; a close ends the body quietly
        UntilClose,  // body bytes up to the host's close, at most BodyLeft() of them
        Done,        // the response is complete; the bytes not taken belong to the next
    };

    // Starts on a new response to a request for path on host: cookies go to
    // cookies, a success's body to body (which the caller has emptied). All
    // four must outlive the response.
    void Start(CookieJar& cookies, std::string_view host, std::string_view path, Bytes& body) noexcept;

    // Takes what it can of data and returns how much it took. It stops only
    // at the end of the response or of data, or before a line whose end has
    // not arrived: the caller keeps the bytes not taken and feeds them again,
    // with more behind them, once more have come.
    std::size_t Feed(std::string_view data);

    // The host closed the connection. A body ends quietly with what arrived
    // and Next() is Done; a head cut short is a TransportFailure.
    void Close();

    Need Next() const noexcept;

    // Body bytes still expected when Next() is Body or UntilClose.
    std::uint64_t BodyLeft() const noexcept { return left_; }

    // The body being read is a failure's, which the connection waits for a
    // limited time only.
    bool FailureBody() const noexcept { return inBody_ && !success_ && state_ != State::Done; }

    // For reading a success's body straight off the socket when no bytes wait:
    // where the body grows, or null when the bytes must come through Feed.
    Bytes* DirectBody() noexcept { return state_ == State::Data && success_ ? body_ : nullptr; }
    // n bytes (1 <= n <= BodyLeft()) were appended to *DirectBody().
    void Appended(std::size_t n);

    // What the final head said; valid once the head is in.
    std::int32_t Status() const noexcept { return status_; }  // -1 when not a number
    const std::string& StatusLine() const noexcept { return statusLine_; }
    bool Redirect() const noexcept { return redirect_; }
    bool Success() const noexcept { return success_; }
    // The connection may not carry another request: the host said close,
    // closed it, or answered with a 1xx whose final response would follow.
    bool CloseAfter() const noexcept { return closeAfter_; }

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
    // What a head said, before the next head (a 100 Continue's final one).
    void ForgetHead() noexcept;
    void DataEnded();
    void Finish() noexcept { state_ = State::Done; }

    Limits limits_;
    CookieJar* cookies_ = nullptr;
    std::string_view host_;
    std::string_view path_;
    Bytes* body_ = nullptr;

    State state_ = State::Done;
    bool inBody_ = false;
    std::size_t scanned_ = 0;  // bytes of the unended line already searched for its end

    std::size_t headerBytes_ = 0;  // every head's lines so far, 100 Continue's too
    std::size_t trailerBytes_ = 0;
    std::uint64_t left_ = 0;       // body bytes still expected in State::Data
    std::uint64_t bodyTotal_ = 0;  // chunk data so far
    bool chunked_ = false;
    bool toClose_ = false;  // the body runs up to the close

    std::int32_t status_ = -1;
    std::string statusLine_;  // kept for the failure's message
    bool hasLength_ = false;
    std::uint64_t length_ = 0;
    bool close_ = false;  // "Connection" or "Proxy-Connection" said close
    bool keepAlive_ = false;    // ... or keep-alive, which an HTTP/1.0 host must say to keep it
    bool belowHttp11_ = false;  // the status line's version is HTTP/1.0 or older
    bool location_ = false;
    bool redirect_ = false;
    bool success_ = false;
    bool closeAfter_ = false;
};

}  // namespace orrindale
