/*
 * Turns one HttpClient::Fetch, however it ends, into a plain value that a check can compare and
 * print. Fetch arms the watchdog, makes the request and sorts a return or an exception into a
 * Kind. The small factories build expected values, filling in only the field their Kind is
 * compared by. Matches takes the Kind first and then that one field, so its second argument
 * decides what is compared; Describe words either value for a failure message.
 */
#include "FetchOutcome.h"

#include <ostream>
#include <typeinfo>

#include "Bytes.h"

namespace orrindale::test {

FetchOutcome Body(std::string body)
{
    FetchOutcome o;
    o.kind = FetchOutcome::Kind::Body;
    o.body = std::move(body);
    return o;
}

FetchOutcome Status(std::int32_t code)
{
    FetchOutcome o;
    o.kind = FetchOutcome::Kind::Status;
    o.code = code;
    return o;
}

FetchOutcome Transport(TransportError reason)
{
    FetchOutcome o;
    o.kind = FetchOutcome::Kind::Transport;
    o.reason = reason;
    return o;
}

FetchOutcome Aborted()
{
    FetchOutcome o;
    o.kind = FetchOutcome::Kind::Aborted;
    return o;
}

bool Matches(const FetchOutcome& outcome, const FetchOutcome& expected)
{
    using Kind = FetchOutcome::Kind;
    if (outcome.kind != expected.kind)
        return false;
    switch (expected.kind) {
    case Kind::Body: return outcome.body == expected.body;
    case Kind::Status: return outcome.code == expected.code;
    // An empty expected.reason accepts any reason; Transport() fills it in, so such a value has to
    // be built by hand.
    case Kind::Transport: return !expected.reason || outcome.reason == expected.reason;
    case Kind::Aborted:
    case Kind::Other: break;
    }
    // Aborted and Other have no field to compare, so equal kinds are enough.
    return true;
}

std::string Describe(const FetchOutcome& outcome)
{
    switch (outcome.kind) {
    case FetchOutcome::Kind::Body:
        return "a body of " + std::to_string(outcome.body.size()) + " bytes \"" + outcome.body.substr(0, 40) + "\"";
    case FetchOutcome::Kind::Status: return "status failure " + std::to_string(outcome.code);
    case FetchOutcome::Kind::Transport:
        // A value from Transport() has a reason but no what, so the reason's own text is shown
        // instead.
        return "a failure below HTTP (" +
               (outcome.what.empty() && outcome.reason ? std::string(TransportErrorText(*outcome.reason))
                                                       : outcome.what.substr(0, 80)) +
               ")";
    case FetchOutcome::Kind::Aborted: return "an abort";
    case FetchOutcome::Kind::Other: break;
    }
    return "something else: " + outcome.what;
}

std::ostream& operator<<(std::ostream& out, const FetchOutcome& outcome)
{
    return out << Describe(outcome);
}

FetchOutcome Fetch(HttpClient& client, FetchWatchdog& watchdog, std::string_view path, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    FetchOutcome outcome;
    Bytes body;
    watchdog.Arm(client, limit);
    const auto start = Clock::now();
    try {
        const HttpClient::Outcome fetched = client.Fetch(path, body);
        outcome.kind = fetched.received ? FetchOutcome::Kind::Body : FetchOutcome::Kind::Status;
        outcome.code = fetched.status;
    } catch (const TransportFailure& failure) {
        outcome.kind = FetchOutcome::Kind::Transport;
        outcome.reason = failure.Reason();
        outcome.what = failure.what();
    } catch (const RequestAborted&) {
        // Handlers are tried in order, so the specific ones have to stay above std::exception,
        // which would take any type derived from it.
        outcome.kind = FetchOutcome::Kind::Aborted;
    } catch (const std::exception& failure) {
        outcome.what = std::string(typeid(failure).name()) + ": " + failure.what();
    } catch (...) {
        outcome.what = "an exception that is no std::exception";
    }
    // Measured before Disarm, so a wait there does not count.
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    outcome.tooSlow = watchdog.Disarm();
    // Copied after a failure too, so a check can see what a broken Fetch left behind.
    outcome.body.assign(body.begin(), body.end());
    return outcome;
}

}  // namespace orrindale::test
