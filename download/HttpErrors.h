#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace orrindale {

// The host answered with a failure status (or a redirect, which is never followed).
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

// The exchange failed below HTTP: name resolution, refused or reset connection,
// host closed before answering, a failure body that stalled, an over-long line,
// a message beyond the client's size bounds.
class TransportFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The request was abandoned because another thread called HttpClient::Abort.
class RequestAborted : public std::runtime_error {
public:
    RequestAborted() : std::runtime_error("request aborted") {}
};

}  // namespace orrindale
