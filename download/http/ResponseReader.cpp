#include "ResponseReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "Decimal.h"
#include "Failures.h"
#include "HttpText.h"

namespace orrindale {

namespace {

// A chunk size line: hexadecimal digits.
std::optional<std::uint64_t> ParseChunkSize(std::string_view line)
{
    line = leniency::ChunkSizeCut(line);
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

// "HTTP/<digits>.<digits>", or empty.
std::optional<HttpVersion> ReadVersion(std::string_view field)
{
    constexpr std::string_view kName = "HTTP/";
    if (field.substr(0, kName.size()) != kName)
        return std::nullopt;
    field.remove_prefix(kName.size());
    const auto dot = field.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const auto major = ReadDecimal<std::uint32_t>(field.substr(0, dot), {.saturate = true});
    const auto minor = ReadDecimal<std::uint32_t>(field.substr(dot + 1), {.saturate = true});
    if (!major || !minor)
        return std::nullopt;
    return HttpVersion{*major, *minor};
}

}  // namespace

StatusLine ReadStatusLine(std::string_view line)
{
    StatusLine status;
    const auto firstSpace = line.find(' ');
    status.version = leniency::AnyStatusLine(ReadVersion(line.substr(0, firstSpace)));
    if (firstSpace == std::string_view::npos)
        return status;
    std::string_view rest = line.substr(firstSpace + 1);
    const auto secondSpace = rest.find(' ');
    status.code = leniency::AnyStatusLine(ReadDecimal<std::int32_t>(rest.substr(0, secondSpace)));
    if (secondSpace != std::string_view::npos)
        status.reason = rest.substr(secondSpace + 1);
    return status;
}

void ResponseReader::Start(Listener& listener) noexcept
{
    listener_ = &listener;
    body_ = nullptr;
    state_ = State::StatusLine;
    inBody_ = false;
    scanned_ = 0;
    headerBytes_ = 0;
    trailerBytes_ = 0;
    left_ = 0;
    bodyTotal_ = 0;
    toClose_ = false;
    endedByClose_ = false;
    ForgetHead();
}

void ResponseReader::ForgetHead() noexcept
{
    interim_ = false;
    bodiless_ = false;
    length_.reset();
    chunked_ = false;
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
            if (body_) {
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
                    throw TransportFailure(TransportError::HeaderBeyondBound);
                if (line.empty())
                    HeadEnded();
                else
                    Field(line);
                break;
            case State::ChunkSize: {
                const auto chunk = ParseChunkSize(line);
                if (!chunk)
                    throw TransportFailure(TransportError::BadChunkSize);
                if (*chunk == 0) {
                    state_ = State::Trailer;
                    break;
                }
                if (!leniency::DroppedBodyAnyLength(body_)) {
                    if (*chunk > limits_.body - bodyTotal_)
                        throw TransportFailure(TransportError::BodyBeyondBound);
                    bodyTotal_ += *chunk;
                }
                left_ = *chunk;
                state_ = State::Data;
                break;
            }
            case State::ChunkEnd:
                if (!leniency::ChunkEndText(line))
                    throw TransportFailure(TransportError::BadChunkSize);
                state_ = State::ChunkSize;
                break;
            case State::Trailer:
                // Trailer fields carry nothing we use.
                trailerBytes_ += size;
                if (line.empty())
                    Finish();
                else if (trailerBytes_ > limits_.headerBlock)
                    throw TransportFailure(TransportError::TrailerBeyondBound);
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
        line = leniency::BareLf({start, end});
        if (line.size() > limits_.line)
            throw TransportFailure(TransportError::LineBeyondBound);
        size = end + 1;
        scanned_ = 0;
        return true;
    }
    scanned_ = available;
    // Without its LF yet, the line is at least this long: a CR at the end may
    // still be the start of its line end. Once that is beyond the bound, the
    // line can only fail, so it fails now rather than waiting (with no time
    // limit, in a header) for bytes that could not change the outcome.
    if (leniency::BareLf({start, available}).size() > limits_.line)
        throw TransportFailure(TransportError::LineBeyondBound);
    return false;
}

void ResponseReader::StatusLineIn(std::string_view line)
{
    const StatusLine status = ReadStatusLine(line);
    interim_ = IsInterim(status.code);
    // Neither a 101 nor a 204 or 304 has a body, whatever its fields say:
    // waiting for one would stall a kept-alive connection.
    bodiless_ = status.code == kSwitchingProtocols || status.code == 204 || status.code == 304;
    listener_->OnStatus(status.code, status.reason, status.version);
}

void ResponseReader::Field(std::string_view line)
{
    if (leniency::FoldedLinePassedOver(line) || leniency::LineWithoutColonPassedOver(line))
        return;
    const auto [name, value] = leniency::FieldTextUnchecked(line);
    if (EqualsNoCase(name, "Content-Length"))
        length_ = leniency::FirstContentLength(length_, value);
    else if (EqualsNoCase(name, "Transfer-Encoding") && leniency::ChunkedAnywhere(value))
        chunked_ = true;
    listener_->OnField(name, value);
}

void ResponseReader::HeadEnded()
{
    if (interim_) {
        // The final answer follows; the header bound counts the heads together.
        ForgetHead();
        state_ = State::StatusLine;
        return;
    }
    Bytes* const body = listener_->OnHeadEnd();
    if (bodiless_) {
        Finish();
        return;
    }
    inBody_ = true;
    body_ = body;
    if (chunked_) {
        state_ = State::ChunkSize;
    } else if (length_) {
        if (!leniency::DroppedBodyAnyLength(body_)) {
            if (*length_ > limits_.body)
                throw TransportFailure(TransportError::BodyBeyondBound);
            body_->reserve(std::min<std::size_t>(static_cast<std::size_t>(*length_), limits_.reserve));
        }
        left_ = *length_;
        state_ = State::Data;
        if (left_ == 0)
            Finish();
    } else {
        toClose_ = true;
        left_ = leniency::DroppedBodyAnyLength(body_) ? std::numeric_limits<std::uint64_t>::max() : limits_.body + 1;
        state_ = State::Data;
    }
}

void ResponseReader::DataEnded()
{
    if (chunked_)
        state_ = State::ChunkEnd;
    else if (toClose_ && !leniency::DroppedBodyAnyLength(body_))
        throw TransportFailure(TransportError::BodyBeyondBound);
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
            throw TransportFailure(TransportError::ClosedBeforeAnswering);
        throw TransportFailure(TransportError::CutShort);
    case State::HeaderLine: throw TransportFailure(TransportError::CutShort);
    case State::Data:
    case State::ChunkSize:
    case State::ChunkEnd:
        // A body kept short of its length, or of its last chunk, is no
        // picture: keeping what arrived would save a cut one in place of the
        // whole. One that runs to the close is whole at the close, and a
        // dropped one ends there.
        if (!leniency::DroppedBodyAnyLength(body_) && !toClose_)
            throw TransportFailure(TransportError::ClosedInBody);
        endedByClose_ = true;
        Finish();
        return;
    case State::Trailer:
        // The last chunk is in: the body is whole, whatever the trailer lacks.
        endedByClose_ = true;
        Finish();
        return;
    case State::Done: return;
    }
}

}  // namespace orrindale
