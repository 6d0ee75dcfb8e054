#pragma once
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

// Every way a run can fail, and who turns each into what. A run logs exactly
// two kinds (a failure status and a picture file that cannot be written) and
// goes on; every other failure ends it without a word, and the
// worker that ran it reports it nowhere.
namespace orrindale {

// A failure status is no exception: HttpClient::Fetch returns it as an
// outcome (a run meets one for most appids), and the run turns it into "No
// item with appid <appid>" (404, 400) or "Connection error at appid <appid>"
// (any other status, a redirect included) and goes on.

// Why an exchange failed below HTTP.
enum class TransportError {
    NameLookup,
    Connect,
    Send,
    Receive,
    ClosedBeforeAnswering,
    CutShort,
    ClosedInBody,
    LineBeyondBound,
    HeaderBeyondBound,
    TrailerBeyondBound,
    BodyBeyondBound,
    BadChunkSize,
    FailureBodyStalled,
};

// What each TransportError means: the one text a failure of that kind says,
// as an error category's message does.
constexpr std::string_view TransportErrorText(TransportError reason) noexcept
{
    switch (reason) {
    case TransportError::NameLookup: return "the host's name did not resolve, or to no usable address";
    case TransportError::Connect: return "no connection could be made";
    case TransportError::Send: return "the request could not be written";
    case TransportError::Receive: return "the connection failed while the answer was read";
    case TransportError::ClosedBeforeAnswering: return "the host closed the connection before answering";
    case TransportError::CutShort: return "the host closed the connection in the middle of a head";
    case TransportError::ClosedInBody: return "the host closed the connection before the body was complete";
    case TransportError::LineBeyondBound: return "a status, header or chunk line beyond its bound";
    case TransportError::HeaderBeyondBound: return "the heads together beyond their bound";
    case TransportError::TrailerBeyondBound: return "a chunked body's trailer beyond its bound";
    case TransportError::BodyBeyondBound: return "a kept body beyond its bound";
    case TransportError::BadChunkSize: return "a chunk size line that holds no hexadecimal size";
    case TransportError::FailureBodyStalled: return "no data for longer than the wait a dropped body is allowed";
    }
    return "a failure below HTTP";
}

// Raised by HttpClient (and its ResponseReader) when the exchange fails below
// HTTP; the connection is closed. It ends the run, reported nowhere. Its text
// is its reason's, and what the system said, if anything.
class TransportFailure : public std::runtime_error {
public:
    explicit TransportFailure(TransportError reason, std::string_view detail = {})
        : std::runtime_error(Text(reason, detail)), reason_(reason)
    {}
    TransportError Reason() const noexcept { return reason_; }

private:
    static std::string Text(TransportError reason, std::string_view detail)
    {
        std::string text(TransportErrorText(reason));
        if (!detail.empty()) {
            text += ": ";
            text += detail;
        }
        return text;
    }

    TransportError reason_;
};

// Raised by HttpClient once the holding run's abort is raised (a Stop, the
// window's close): the request was abandoned, not failed. It ends the run.
class RequestAborted : public std::runtime_error {
public:
    RequestAborted() : std::runtime_error("request aborted") {}
};

// Raised by HeaderPicture::Load when libjpeg cannot read a body's header:
// "JPEG error #<code>". It ends the run, reported nowhere.
class EJPEG : public std::runtime_error {
public:
    explicit EJPEG(int code) : std::runtime_error("JPEG error #" + std::to_string(code)), code_(code) {}
    int Code() const noexcept { return code_; }

private:
    int code_;
};

// Raised by the window's progress bar (WindowOperations::SetProgressRange) for
// a maximum below the minimum: From above To. It ends the run in its first
// step, before the count is reset, reported nowhere.
class EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by a window operation once the run that asked for it has been
// stopped, or the window is gone. DownloadRange catches it and returns at
// once: Stop has already said what there is to say.
class RunStopped : public std::exception {
public:
    const char* what() const noexcept override { return "run stopped"; }
};

// A picture file that cannot be written is no exception: PictureWriter::Write
// returns false, and the run logs "Trying to download app <appid> ..." and
// "Fail" and goes on.

}  // namespace orrindale
