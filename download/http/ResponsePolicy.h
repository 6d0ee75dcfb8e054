#pragma once
#include <cstdint>
#include <string_view>

#include "Bytes.h"
#include "Cookies.h"
#include "ResponseReader.h"

namespace orrindale {

// What the client makes of a response that a ResponseReader frames: it
// stores the cookies every head sets, takes a Location or a 3xx (other than
// 304) for a redirect that is not followed, takes a 2xx without one for a
// success whose body it keeps, drops every other body, and tells whether the
// connection may carry the next request.
class ResponsePolicy : public ResponseReader::Listener {
public:
    // Starts on the response to a request for path on host: cookies go to
    // cookies, a success's body to body (which the caller has emptied). All
    // three must outlive the response.
    void Start(CookieJar& cookies, std::string_view host, std::string_view path, Bytes& body) noexcept;

    void OnStatus(std::int32_t code, std::string_view reason, HttpVersion version) override;
    void OnField(std::string_view name, std::string_view value) override;
    Bytes* OnHeadEnd() override;

    // What the final head came to; valid once it is in. Its status code is
    // kept here alone: -1 when it is no number (or before a head is in).
    std::int32_t Status() const noexcept { return status_; }
    bool Redirect() const noexcept { return redirect_; }
    bool Success() const noexcept { return success_; }
    // Whether the connection may carry the next request once the response is
    // read: not when the host closed it (hostClosed) or said close, not after
    // an HTTP/1.0 answer that did not say keep-alive, and not after a 101,
    // which hands the connection to another protocol.
    bool KeepsConnection(bool hostClosed) const noexcept;

private:
    CookieJar* cookies_ = nullptr;
    std::string_view host_;
    std::string_view path_;
    Bytes* body_ = nullptr;

    // What the head being read says; an interim head's is forgotten at the next.
    std::int32_t status_ = -1;
    bool belowHttp11_ = false;  // the head's version is HTTP/1.0 or older
    bool close_ = false;        // "Connection" or "Proxy-Connection" said close
    bool keepAlive_ = false;    // ... or keep-alive, which an HTTP/1.0 host must say to keep it
    bool location_ = false;

    bool redirect_ = false;
    bool success_ = false;
};

}  // namespace orrindale
