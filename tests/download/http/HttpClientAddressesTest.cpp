// The client meets the networks users have: names with several addresses,
// dead ones first, name servers that take their time or fail, and addresses
// that all hang until Stop. The look-up is the test's own (TestNameServer);
// the dead addresses are listening sockets whose accept queue is full, which
// drop every SYN as a dead route does, and need no privileges.
#include "FetchOutcome.h"
#include "FetchWatchdog.h"
#include "HttpClient.h"
#include "Loopback.h"
#include "LoopbackServer.h"
#include "StoreAddress.h"
#include "StoreClosingEvery.h"
#include "TestNameServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orrindale {
namespace {

using namespace std::chrono_literals;
using test::DeadAddress;
using test::LoopbackServer;
using test::TestNameServer;
using Outcome = test::FetchOutcome;
using Reply = LoopbackServer::Reply;
using Clock = std::chrono::steady_clock;

// How many requests the host answers on one connection before it closes it
// (as nginx's keepalive_requests and CDNs do).
constexpr int kRequestsPerConnection = 5;
constexpr int kAppids = 40;

Outcome Fetch(HttpClient& client, int appid, std::chrono::milliseconds limit = 30s)
{
    test::FetchWatchdog watchdog;
    return test::Fetch(client, watchdog, store::HeaderPath(appid), limit);
}

// Fetches appids 1..kAppids as a run does; the first outcome that is not
// the store's answer fails the check.
void RunOverTheRange(HttpClient& client)
{
    HttpClient::Hold hold(client);
    for (int appid = 1; appid <= kAppids; ++appid) {
        const Outcome outcome = Fetch(client, appid);
        const Outcome expected = appid % 5 == 0 ? test::Body(test::PictureBodyOf(appid)) : test::Status(404);
        ASSERT_TRUE(test::Matches(outcome, expected)) << "appid " << appid << ": " << outcome;
    }
}

// A name whose first address is dead costs the run one attempt's delay, at
// its first connection: the address that connected goes first after it, and
// the name is looked up once for all of the run's connections.
TEST(HttpClientAddressesTest, ADeadAddressFirstNeverStallsARunOfManyConnections)
{
    struct Case {
        const char* name;
        const char* dead;
        const char* property;  // how long the run took, in ms
    };
    const Case cases[] = {{"dead IPv6 first", "::1", "ipv6_dead_first_run_ms"},
                          {"dead IPv4 first", "127.0.0.2", "ipv4_dead_first_run_ms"}};
    bool withoutIpv6 = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.dead) == "::1" && !test::HasIpv6Loopback()) {
            withoutIpv6 = true;
            continue;
        }
        LoopbackServer server(test::StoreClosingEvery(kRequestsPerConnection));
        DeadAddress dead(c.dead, server.Port());
        TestNameServer names(0, {{c.dead, "127.0.0.1"}});
        HttpClient client({"image-host.test", server.Port(), names.Resolver()});
        const auto start = Clock::now();
        RunOverTheRange(client);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        RecordProperty(c.property, static_cast<int>(took.count()));
        EXPECT_EQ(server.ConnectionCount(), static_cast<std::uint64_t>(kAppids / kRequestsPerConnection));
        EXPECT_EQ(names.Started(), 1) << "one look-up for every connection of the run";
        // Without the race each connection would wait for the kernel's SYN
        // retries (two minutes); 8 of them cost at most the delay each.
        EXPECT_LT(took, 30s);
        EXPECT_EQ(test::ConnectsInFlightTo(server.Port()), 0) << "no attempt is left behind";
    }
    if (withoutIpv6)
        GTEST_SKIP() << "this system has no ::1: the dead IPv6 address was not tried";
}

// The addresses are kept across runs too; a slow name server is waited for
// once, a failing one is asked again by the next run.
TEST(HttpClientAddressesTest, TheNameIsLookedUpOnceForManyConnectionsAndRunsButAFailureIsNotKept)
{
    LoopbackServer server(test::StoreClosingEvery(kRequestsPerConnection));
    TestNameServer names(0, {{"127.0.0.1"}, 300ms});
    HttpClient client({"image-host.test", server.Port(), names.Resolver()});
    RunOverTheRange(client);
    RunOverTheRange(client);
    EXPECT_EQ(server.ConnectionCount(), static_cast<std::uint64_t>(2 * kAppids / kRequestsPerConnection));
    EXPECT_EQ(names.Started(), 1);

    TestNameServer failing(0, {{}, 0ms, true});
    HttpClient other({"image-host.test", server.Port(), failing.Resolver()});
    for (int run = 1; run <= 2; ++run) {
        HttpClient::Hold hold(other);
        const Outcome outcome = Fetch(other, 1);
        EXPECT_TRUE(test::Matches(outcome, test::Transport(TransportError::NameLookup))) << outcome;
    }
    EXPECT_EQ(failing.Started(), 2);
}

// When every kept address fails, the name may have moved: it is looked up
// once more, and a second failure ends the run as a failure to connect.
TEST(HttpClientAddressesTest, WhenEveryKeptAddressFailsTheNameIsLookedUpOnceMore)
{
    std::optional<LoopbackServer> first(std::in_place, test::StoreClosingEvery(kRequestsPerConnection));
    const std::uint16_t port = first->Port();
    TestNameServer names(0, {{"127.0.0.1"}});
    HttpClient client({"image-host.test", port, names.Resolver()});
    {
        HttpClient::Hold hold(client);
        EXPECT_TRUE(test::Matches(Fetch(client, 5), test::Body("picture 5")));
    }
    first.reset();  // 127.0.0.1 now refuses
    names.AnswerWith({{"127.0.0.2"}});
    std::optional<LoopbackServer> moved(std::in_place, test::StoreClosingEvery(kRequestsPerConnection),
                                        LoopbackServer::Where{"127.0.0.2", port});
    {
        HttpClient::Hold hold(client);
        EXPECT_TRUE(test::Matches(Fetch(client, 10), test::Body("picture 10")));
    }
    EXPECT_EQ(names.Started(), 2);
    ASSERT_EQ(moved->Requests().size(), 1u);

    moved.reset();
    HttpClient::Hold hold(client);
    const Outcome outcome = Fetch(client, 15);
    EXPECT_TRUE(test::Matches(outcome, test::Transport(TransportError::Connect))) << outcome;
    EXPECT_EQ(names.Started(), 3) << "one look-up more, not one per failure";
}

TEST(HttpClientAddressesTest, IPv6AloneWorks)
{
    if (!test::HasIpv6Loopback())
        GTEST_SKIP() << "this system has no ::1";
    LoopbackServer server(test::StoreClosingEvery(kRequestsPerConnection), LoopbackServer::Where{"::1", 0});
    for (const char* address : {"::1", "image-host.test"}) {
        SCOPED_TRACE(address);
        TestNameServer names(0, {{"::1"}});
        HttpClient client({address, server.Port(), names.Resolver()});
        HttpClient::Hold hold(client);
        EXPECT_TRUE(test::Matches(Fetch(client, 5), test::Body("picture 5")));
    }
}

// Every address hangs: the run waits with no time limit of its own, one
// attempt per address in flight, until the abort closes all of them at once.
TEST(HttpClientAddressesTest, AbortEndsARaceOfAttemptsThatAllHangAndClosesEveryOne)
{
    DeadAddress first("127.0.0.2", 0);
    const std::uint16_t port = first.Port();
    DeadAddress second("127.0.0.3", port);
    std::optional<DeadAddress> third;
    std::vector<std::string> addresses = {"127.0.0.2", "127.0.0.3"};
    if (test::HasIpv6Loopback()) {
        third.emplace("::1", port);
        addresses.insert(addresses.begin(), "::1");
    }
    TestNameServer names(0, {addresses});
    HttpClient client({"image-host.test", port, names.Resolver()});
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        AbortSignal signal;
        HttpClient::Hold hold(client, signal);
        std::optional<Outcome> outcome;
        std::thread worker([&] { outcome = Fetch(client, 1, 60s); });
        const auto deadline = Clock::now() + 10s;
        while (test::ConnectsInFlightTo(port) < static_cast<int>(addresses.size()) && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(test::ConnectsInFlightTo(port), static_cast<int>(addresses.size())) << "one attempt per address";
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(test::ConnectsInFlightTo(port), static_cast<int>(addresses.size())) << "still waiting";
        client.Abort(signal);
        worker.join();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(test::Matches(*outcome, test::Aborted())) << *outcome;
        EXPECT_FALSE(outcome->tooSlow) << "the abort ended it, not the watchdog";
        EXPECT_EQ(test::ConnectsInFlightTo(port), 0) << "every attempt is closed";
    }
    EXPECT_EQ(names.Started(), 1) << "the addresses are kept: the race had nothing to do with the name";
}

}  // namespace
}  // namespace orrindale
