#pragma once
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "Failures.h"
#include "FetchWatchdog.h"
#include "HttpClient.h"

namespace orrindale::test {

// What one HttpClient::Fetch came to, as the client's tests, the fault tests
// and the loopback fuzz target compare it.
struct FetchOutcome {
    enum class Kind {
        Body,       // received: body holds it
        Status,     // a failure status: code
        Transport,  // a failure below HTTP: reason, and what its text says
        Aborted,    // RequestAborted, the watchdog's abort among them
        Other,      // something else escaped: what says what
    } kind = Kind::Other;
    std::int32_t code = 0;
    std::string body;  // what Fetch left in the body, whatever the outcome
    std::optional<TransportError> reason;
    std::string what;
    bool tooSlow = false;  // the watchdog had to abort it
    std::chrono::milliseconds took{0};
};

// The outcomes a check expects; only what each names is compared (Matches).
FetchOutcome Body(std::string body);
FetchOutcome Status(std::int32_t code);
FetchOutcome Transport(TransportError reason);
FetchOutcome Aborted();

// The outcome has the expected kind and, for that kind, the same body, code or
// reason (a reason left empty in expected is not compared).
bool Matches(const FetchOutcome& outcome, const FetchOutcome& expected);

// "a body of 7 bytes \"picture\"", "status failure 404", "a failure below HTTP (...)", ...
std::string Describe(const FetchOutcome& outcome);
std::ostream& operator<<(std::ostream& out, const FetchOutcome& outcome);

// Fetches path through client, which its caller holds, with watchdog aborting
// the Fetch if it has not returned within limit; catches whatever it throws.
FetchOutcome Fetch(HttpClient& client, FetchWatchdog& watchdog, std::string_view path, std::chrono::milliseconds limit);

}  // namespace orrindale::test
