#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orrindale {

// In-memory cookie store: keeps what Set-Cookie / Set-Cookie2 headers set and
// tells which cookies go back to a given host and path. Lives as long as its
// HTTP client, so cookies carry over from one run to the next.
class CookieJar {
public:
    using Clock = std::chrono::system_clock;

    // Stores (or replaces, or deletes) the cookie a Set-Cookie or Set-Cookie2
    // header value describes, as received from requestHost for requestPath.
    void Store(std::string_view headerValue, std::string_view requestHost, std::string_view requestPath,
               Clock::time_point now = Clock::now());

    // The value of a Cookie header for a request to host and path ("a=1; b=2"),
    // empty when no stored cookie matches. Expired cookies are dropped, and so
    // are the oldest of those that match while they come to more than 8182
    // bytes (with "Cookie: ", a line of 8190).
    std::string HeaderFor(std::string_view host, std::string_view path, Clock::time_point now = Clock::now());

    bool Empty() const noexcept { return cookies_.empty(); }

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;    // lower case, without a leading dot
        bool hostOnly = true;  // no Domain attribute: only the exact host matches
        std::string path;
        bool persistent = false;
        Clock::time_point expires{};
        std::uint64_t created = 0;  // keeps the order of creation for equal paths
    };
    // Erases the oldest cookie for which which(cookie) holds, if any, and
    // returns what it added to a Cookie header.
    template <class Which> std::size_t EraseOldest(Which which);

    std::vector<Cookie> cookies_;
    std::uint64_t nextCreated_ = 0;
};

}  // namespace orrindale
