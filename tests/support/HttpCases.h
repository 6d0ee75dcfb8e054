#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Failures.h"
#include "FetchOutcome.h"

namespace orrindale::test {

// "HTTP/1.1 <status>", a chunked head, then chunks as they stand.
std::string Chunked(std::string_view status, std::string_view chunks);

// What the response reader makes of a response's bytes, fed in any pieces and
// then closed if it still waits, with a listener that keeps a 2xx's body and
// drops any other.
struct HttpReading {
    std::optional<TransportError> failure;  // the rest is empty when it fails
    std::int32_t status = -1;
    std::string statusLine;  // the final head's, as told: version, code and reason
    std::string body;        // a 2xx's
    std::size_t taken = 0;   // bytes that belonged to the response
    bool endedByClose = false;

    bool operator==(const HttpReading&) const = default;
};
std::ostream& operator<<(std::ostream& out, const HttpReading& reading);

// HttpReading::taken: every byte given.
constexpr std::size_t kAllBytes = static_cast<std::size_t>(-1);

// A 2xx whose body is kept; its status line is "HTTP/1.1 200 OK" or "HTTP/1.1 204 No Content".
HttpReading Kept(std::string body, std::size_t taken = kAllBytes, bool endedByClose = false, std::int32_t status = 200);
// Any other status, whose body is dropped.
HttpReading Dropped(std::int32_t status, std::string statusLine, std::size_t taken = kAllBytes,
                    bool endedByClose = false);
HttpReading Fails(TransportError failure);

// One response a host may send, with what the reader makes of it and what the
// client's Fetch comes to. The reader's tests read it every way, the client's
// tests fetch it from a host that sends it and then, where the reader waits
// for more, closes the connection (else keeps it open), and the fuzz targets
// start from it.
struct HttpCase {
    std::string name;
    std::string bytes;
    HttpReading reading;  // kAllBytes as taken stands for bytes.size()
    // What the client's Fetch comes to where the policy says more than the
    // reading (a Location on a 2xx); else Expected() follows from the reading.
    std::optional<FetchOutcome> fetched = std::nullopt;

    HttpReading ExpectedReading() const;
    // The reading's failure, a 2xx's body, or any other status as a failure status.
    FetchOutcome Expected() const;
    // The reader waits for more at the end of the bytes: only the close ends the response.
    bool EndsAtTheClose() const;
};

// Every case, in one table: add a case here and each of those checks it.
const std::vector<HttpCase>& HttpCases();

}  // namespace orrindale::test
