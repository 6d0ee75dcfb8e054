#include "ResponseReader.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "HttpErrors.h"
#include "HttpText.h"

namespace orrindale {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

bool ContainsNoCase(std::string_view text, std::string_view word)
{
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (beast::iequals(text.substr(i, word.size()), word))
            return true;
    return false;
}

// A status line's code: its second space-separated field as a decimal number.
std::int32_t ParseStatus(std::string_view line)
{
    const auto firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos)
        return -1;
    std::string_view field = line.substr(firstSpace + 1);
    field = field.substr(0, field.find(' '));
    if (field.empty())
        return -1;
    std::int64_t code = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return -1;
        code = code * 10 + (c - '0');
        if (code > std::numeric_limits<std::int32_t>::max())
            return -1;
    }
    return static_cast<std::int32_t>(code);
}

// Whether a status line's version is below HTTP/1.1 ("HTTP/1.0", "HTTP/0.9"):
// such a host keeps the connection only when it says keep-alive. A version
// that does not read as "HTTP/<digits>.<digits>" keeps the rules of HTTP/1.1.
bool BelowHttp11(std::string_view line)
{
    constexpr std::string_view kName = "HTTP/";
    if (line.substr(0, kName.size()) != kName)
        return false;
    std::string_view version = line.substr(kName.size());
    version = version.substr(0, version.find(' '));
    const auto dot = version.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == version.size())
        return false;
    const auto allDigits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string_view major = version.substr(0, dot);
    std::string_view minor = version.substr(dot + 1);
    if (!allDigits(major) || !allDigits(minor))
        return false;
    while (major.size() > 1 && major.front() == '0')
        major.remove_prefix(1);
    while (minor.size() > 1 && minor.front() == '0')
        minor.remove_prefix(1);
    return major == "0" || (major == "1" && minor == "0");
}

// A Content-Length value; saturates so that an absurd length still counts as
// one beyond the body bound. Empty when the value is not a number.
std::optional<std::uint64_t> ParseLength(std::string_view value)
{
    if (value.empty())
        return std::nullopt;
    std::uint64_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        length = length > (std::numeric_limits<std::uint64_t>::max() - digit) / 10
                     ? std::numeric_limits<std::uint64_t>::max()
                     : length * 10 + digit;
    }
    return length;
}

// A chunk size line: hexadecimal digits up to the first space, tab or ';'.
std::optional<std::uint64_t> ParseChunkSize(std::string_view line)
{
    line = line.substr(0, line.find_first_of(" \t;"));
    while (line.size() > 1 && line.front() == '0')
        line.remove_prefix(1);
    if (line.empty() || line.size() > 15)  // 15 hex digits already pass any bound
        return std::nullopt;
    std::uint64_t size = 0;
    for (char c : line) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        size = size * 16 + static_cast<std::uint64_t>(digit);
    }
    return size;
}

// Set-Cookie2 may list several cookies separated by commas outside quoted strings.
template <class Each> void ForEachCookie2(std::string_view value, Each each)
{
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"')
            quoted = !quoted;
        else if (value[i] == ',' && !quoted) {
            each(Trim(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    each(Trim(value.substr(start)));
}

[[noreturn]] void LineBeyondBound(std::size_t bound)
{
    throw TransportFailure("a response line beyond " + std::to_string(bound) + " bytes");
}

[[noreturn]] void BodyBeyondBound()
{
    throw TransportFailure("response body beyond the size bound");
}

}  // namespace

void ResponseReader::Start(CookieJar& cookies, std::string_view host, std::string_view path, Bytes& body) noexcept
{
    cookies_ = &cookies;
    host_ = host;
    path_ = path;
    body_ = &body;
    state_ = State::StatusLine;
    inBody_ = false;
    scanned_ = 0;
    headerBytes_ = 0;
    trailerBytes_ = 0;
    left_ = 0;
    bodyTotal_ = 0;
    toClose_ = false;
    ForgetHead();
    redirect_ = false;
    success_ = false;
    closeAfter_ = false;
}

void ResponseReader::ForgetHead() noexcept
{
    status_ = -1;
    statusLine_.clear();
    hasLength_ = false;
    length_ = 0;
    chunked_ = false;
    close_ = false;
    keepAlive_ = false;
    belowHttp11_ = false;
    location_ = false;
}

ResponseReader::Need ResponseReader::Next() const noexcept
{
    switch (state_) {
    case State::StatusLine:
    case State::HeaderLine:
    case State::ChunkSize:
    case State::ChunkEnd:
    case State::Trailer: return Need::Line;
    case State::Data: return toClose_ ? Need::UntilClose : Need::Body;
    case State::Done: return Need::Done;
    }
    return Need::Done;
}

std::size_t ResponseReader::Feed(std::string_view data)
{
    std::size_t taken = 0;
    for (;;) {
        switch (state_) {
        case State::Done: return taken;

        case State::Data: {
            if (taken == data.size())
                return taken;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, data.size() - taken));
            if (success_) {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data() + taken);
                body_->insert(body_->end(), bytes, bytes + n);
            }
            taken += n;
            left_ -= n;
            if (left_ == 0)
                DataEnded();
            break;
        }

        case State::StatusLine:
        case State::HeaderLine:
        case State::ChunkSize:
        case State::ChunkEnd:
        case State::Trailer: {
            std::string_view line;
            std::size_t size = 0;
            if (!TakeLine(data, taken, line, size))
                return taken;
            switch (state_) {
            case State::StatusLine:
                headerBytes_ += size;
                StatusLineIn(line);
                state_ = State::HeaderLine;
                break;
            case State::HeaderLine:
                headerBytes_ += size;
                if (headerBytes_ > limits_.headerBlock)
                    throw TransportFailure("response header beyond the size bound");
                if (line.empty())
                    HeadEnded();
                else
                    Field(line);
                break;
            case State::ChunkSize: {
                const auto chunk = ParseChunkSize(line);
                if (!chunk)
                    throw TransportFailure("a malformed chunk size");
                if (*chunk == 0) {
                    state_ = State::Trailer;
                    break;
                }
                if (success_ && *chunk > limits_.body - bodyTotal_)
                    BodyBeyondBound();
                bodyTotal_ += success_ ? *chunk : 0;
                left_ = *chunk;
                state_ = State::Data;
                break;
            }
            case State::ChunkEnd:
                // Whatever stands before the line break is passed over.
                state_ = State::ChunkSize;
                break;
            case State::Trailer:
                // Trailer fields carry nothing we use.
                trailerBytes_ += size;
                if (line.empty())
                    Finish();
                else if (trailerBytes_ > limits_.headerBlock)
                    throw TransportFailure("chunk trailer beyond the size bound");
                break;
            case State::Data:
            case State::Done: break;
            }
            taken += size;
            break;
        }
        }
    }
}

bool ResponseReader::TakeLine(std::string_view data, std::size_t& taken, std::string_view& line, std::size_t& size)
{
    const char* start = data.data() + taken;
    const std::size_t available = data.size() - taken;
    const void* lf = available > scanned_ ? std::memchr(start + scanned_, '\n', available - scanned_) : nullptr;
    if (lf) {
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        const std::size_t length = end > 0 && start[end - 1] == '\r' ? end - 1 : end;
        if (length > limits_.line)
            LineBeyondBound(limits_.line);
        line = std::string_view(start, length);
        size = end + 1;
        scanned_ = 0;
        return true;
    }
    scanned_ = available;
    // Without its LF yet, the line is at least this long: a CR at the end may
    // still be the start of its line end. Once that is beyond the bound, the
    // line can only fail, so it fails now rather than waiting (with no time
    // limit, in a header) for bytes that could not change the outcome.
    if (available - (available > 0 && start[available - 1] == '\r' ? 1 : 0) > limits_.line)
        LineBeyondBound(limits_.line);
    return false;
}

void ResponseReader::StatusLineIn(std::string_view line)
{
    status_ = ParseStatus(line);
    statusLine_.assign(line);
    belowHttp11_ = BelowHttp11(line);
}

void ResponseReader::Field(std::string_view line)
{
    // A line without a name, or an obsolete folded continuation, says nothing we use.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t')
        return;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (beast::iequals(name, "Content-Length")) {
        // The first usable length counts; one that is not a number is no length.
        if (!hasLength_)
            if (auto length = ParseLength(value)) {
                hasLength_ = true;
                length_ = *length;
            }
    } else if (beast::iequals(name, "Transfer-Encoding")) {
        if (ContainsNoCase(value, "chunked"))
            chunked_ = true;
    } else if (beast::iequals(name, "Connection") || beast::iequals(name, "Proxy-Connection")) {
        for (auto token : http::token_list(value)) {
            if (beast::iequals(token, "close"))
                close_ = true;
            else if (beast::iequals(token, "keep-alive"))
                keepAlive_ = true;
        }
    } else if (beast::iequals(name, "Location")) {
        // Any Location makes a redirect, an empty or blank one too: a 200
        // that carries one is not a picture.
        location_ = true;
    } else if (beast::iequals(name, "Set-Cookie")) {
        cookies_->Store(value, host_, path_);
    } else if (beast::iequals(name, "Set-Cookie2")) {
        ForEachCookie2(value, [&](std::string_view cookie) {
            if (!cookie.empty())
                cookies_->Store(cookie, host_, path_);
        });
    }
}

void ResponseReader::HeadEnded()
{
    if (status_ == 100) {
        // The final response follows; the header bound counts the heads together.
        ForgetHead();
        state_ = State::StatusLine;
        return;
    }
    redirect_ = (status_ >= 300 && status_ <= 399 && status_ != 304) || location_;
    success_ = !redirect_ && status_ >= 200 && status_ <= 299;
    // Only a 1xx other than 100 gets here; its final response would still
    // follow. Neither it nor a 304 has a body, whatever its headers say:
    // waiting for one would stall a kept-alive connection for the failure
    // body's time limit and end the run below HTTP.
    const bool interim = status_ >= 100 && status_ <= 199;
    // An HTTP/1.0 host closes after its answer unless it said keep-alive;
    // keeping such a connection would race its close with the next request.
    closeAfter_ = interim || close_ || (belowHttp11_ && !keepAlive_);
    if (interim || status_ == 204 || status_ == 304) {
        Finish();
        return;
    }
    inBody_ = true;
    if (chunked_) {
        state_ = State::ChunkSize;
    } else if (hasLength_) {
        // A failure's body is dropped as it arrives: its size bounds nothing.
        if (success_ && length_ > limits_.body)
            BodyBeyondBound();
        if (success_)
            body_->reserve(std::min<std::size_t>(static_cast<std::size_t>(length_), limits_.reserve));
        left_ = length_;
        state_ = State::Data;
        if (left_ == 0)
            Finish();
    } else {
        toClose_ = true;
        left_ = success_ ? limits_.body + 1 : std::numeric_limits<std::uint64_t>::max();
        state_ = State::Data;
    }
}

void ResponseReader::DataEnded()
{
    if (chunked_)
        state_ = State::ChunkEnd;
    else if (toClose_ && success_)
        BodyBeyondBound();
    else
        Finish();
}

void ResponseReader::Appended(std::size_t n)
{
    left_ -= n;
    if (left_ == 0)
        DataEnded();
}

void ResponseReader::Close()
{
    switch (state_) {
    case State::StatusLine:
        // Also when a kept-alive connection passed the idle check and the host
        // closed it just as the request went out: GET could be sent again,
        // but nothing is retried.
        if (headerBytes_ == 0 && scanned_ == 0)
            throw TransportFailure("the host closed the connection before answering");
        throw TransportFailure("the host closed the connection in the middle of the header");
    case State::HeaderLine: throw TransportFailure("the host closed the connection in the middle of the header");
    case State::Data:
    case State::ChunkSize:
    case State::ChunkEnd:
    case State::Trailer:
        // A body the host closes in the middle of ends quietly with what arrived.
        closeAfter_ = true;
        Finish();
        return;
    case State::Done: return;
    }
}

}  // namespace orrindale
