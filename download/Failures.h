#pragma once
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

// Every way a run can fail, and who turns each into what. A run logs exactly
// two kinds (an HTTP status failure and a picture file that cannot be
// written) and goes on; every other failure ends it without a word, and the
// worker that ran it reports it nowhere.
namespace orrindale {

// Raised by HttpClient::Get when the host answers with a failure status or a
// redirect, which is never followed (Fetch returns the same as an outcome).
// The run turns it into "No item with appid <appid>" (404, 400) or
// "Connection error at appid <appid>" and goes on.
class HttpStatusFailure : public std::runtime_error {
public:
    HttpStatusFailure(std::int32_t code, const std::string& statusLine)
        : std::runtime_error("HTTP status failure: " + statusLine), code_(code)
    {}
    // The status line's second field as a number, or -1 when it is not one.
    std::int32_t Code() const noexcept { return code_; }

private:
    std::int32_t code_;
};

// Why an exchange failed below HTTP.
enum class TransportError {
    NameLookup,             // the host's name did not resolve, or to no usable address
    Connect,                // no connection could be made
    Send,                   // the request could not be written
    Receive,                // the connection failed while the answer was read (a reset)
    ClosedBeforeAnswering,  // the host closed the connection before a byte of its answer
    CutShort,               // the host closed the connection in the middle of a head
    ClosedInBody,           // the host closed the connection before a kept body was complete
    LineBeyondBound,        // a status, header or chunk line longer than the bound
    HeaderBeyondBound,      // the heads together longer than the bound
    TrailerBeyondBound,     // a chunked body's trailer longer than the bound
    BodyBeyondBound,        // a kept body longer than the bound
    BadChunkSize,           // a chunk size line that holds no hexadecimal size
    FailureBodyStalled,     // no data for 2000 ms while a dropped body was read
};

// Raised by HttpClient (and its ResponseReader) when the exchange fails below
// HTTP; the connection is closed. It ends the run, reported nowhere.
class TransportFailure : public std::runtime_error {
public:
    TransportFailure(TransportError reason, const std::string& what) : std::runtime_error(what), reason_(reason) {}
    TransportError Reason() const noexcept { return reason_; }

private:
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

// A picture file that cannot be written is no exception: WritePictureFile
// returns false, and the run logs "Trying to download app <appid> ..." and
// "Fail" and goes on.

}  // namespace orrindale
