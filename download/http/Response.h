#pragma once
#include <cstdint>
#include <string_view>

#include "Bytes.h"
#include "Cookies.h"
#include "ResponseLimits.h"
#include "ResponsePolicy.h"
#include "ResponseReader.h"

namespace orrindale {

// One response as the client reads it: a ResponseReader framing the bytes,
// told to a ResponsePolicy that decides what they mean. The client drives it
// over its socket and the fuzz targets over bytes of their own, so both read
// the same way.
class Response {
public:
    Response() = default;
    explicit Response(const ResponseLimits& limits) noexcept : reader_(limits) {}
    // The reader tells this policy, no other.
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;

    // Starts on the response to a request for path on host: cookies go to
    // cookies, a success's body to body (which the caller has emptied). All
    // three must outlive the response.
    void Start(CookieJar& cookies, std::string_view host, std::string_view path, Bytes& body) noexcept
    {
        policy_.Start(cookies, host, path, body);
        reader_.Start(policy_);
    }

    // What the connection feeds, and asks what it needs next.
    ResponseReader& Reader() noexcept { return reader_; }
    const ResponseLimits& Limits() const noexcept { return reader_.Limits(); }

    // What the response came to, once Reader().Next() is Done.
    bool Received() const noexcept { return policy_.Success(); }  // a 2xx body, in the caller's Bytes
    std::int32_t Status() const noexcept { return policy_.Status(); }
    bool Redirect() const noexcept { return policy_.Redirect(); }
    // Whether the connection may carry the next request.
    bool KeepsConnection() const noexcept { return policy_.KeepsConnection(reader_.EndedByClose()); }

private:
    ResponseReader reader_;
    ResponsePolicy policy_;
};

}  // namespace orrindale
