/*
 * Runs connection attempts against real loopback sockets, some listening, some refusing and some
 * left hanging, and checks which address wins, which were tried and what is closed. Two plain
 * tests come first, for the order in which address families alternate and for how long looked-up
 * addresses are kept. The usual path of a connection test is Start(), then the io_context turned
 * by hand until Done(), then the checks, then RunUntilSettled() for handlers still outstanding. No
 * handler runs between those turns, so a check made right after Done() or CloseAll() sees what has
 * already been closed by then.
 */
#include "ConnectAttempts.h"
#include "KeptAddresses.h"
#include "Loopback.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace orrindale {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ConnectsInFlightTo;
using test::DeadAddress;

// Takes numeric addresses only: make_address looks nothing up and throws on text it can't parse.
// The default port is the one the ordering test appends to its expected texts.
tcp::endpoint At(const std::string& address, std::uint16_t port = 80)
{
    return {net::ip::make_address(address), port};
}

// IPv6 addresses get no brackets, so ::1 on port 80 reads "::1:80"; the expected texts are put
// together the same way.
std::vector<std::string> Texts(const std::vector<tcp::endpoint>& endpoints)
{
    std::vector<std::string> texts;
    for (const tcp::endpoint& endpoint : endpoints)
        texts.push_back(endpoint.address().to_string() + ":" + std::to_string(endpoint.port()));
    return texts;
}

TEST(InterleaveByFamilyTest, AlternatesTheFamiliesStartingWithTheFirstAddress)
{
    struct Case {
        const char* name;
        std::vector<std::string> given;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {"one family keeps its order", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {"IPv6 first", {"::1", "::2", "10.0.0.1", "10.0.0.2"}, {"::1", "10.0.0.1", "::2", "10.0.0.2"}},
        {"IPv4 first", {"10.0.0.1", "::1", "::2", "::3"}, {"10.0.0.1", "::1", "::2", "::3"}},
        {"the longer family's rest at the end",
         {"::1", "10.0.0.1", "10.0.0.2", "10.0.0.3"},
         {"::1", "10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<tcp::endpoint> given;
        std::vector<std::string> expected;
        for (const std::string& address : c.given)
            given.push_back(At(address));
        for (const std::string& address : c.order)
            expected.push_back(address + ":80");
        EXPECT_EQ(Texts(InterleaveByFamily(given)), expected);
    }
}

TEST(KeptAddressesTest, KeptForSixtySecondsWithTheLastGoodAddressFirst)
{
    const auto a = net::ip::make_address("10.0.0.1");
    const auto b = net::ip::make_address("::1");
    const auto c = net::ip::make_address("10.0.0.3");
    // The calls are handed their times as offsets from t0, so ageing is checked without waiting
    // for it.
    const Clock::time_point t0 = Clock::now();

    KeptAddresses kept;
    EXPECT_FALSE(kept.FreshAt(t0)) << "nothing kept yet";
    kept.Store({a, b, c}, t0);
    EXPECT_TRUE(kept.FreshAt(t0));
    EXPECT_TRUE(kept.FreshAt(t0 + KeptAddresses::kKeptFor - 1ms));
    EXPECT_FALSE(kept.FreshAt(t0 + KeptAddresses::kKeptFor)) << "stale once as old as the limit";
    EXPECT_EQ(kept.Addresses(), (std::vector<net::ip::address>{a, b, c}));

    kept.Connected(c);
    EXPECT_EQ(kept.Addresses(), (std::vector<net::ip::address>{c, a, b}));
    // A new look-up's answer keeps its order, but for the address that
    // connected last, which stays first while the answer holds it.
    kept.Store({b, a, c}, t0 + 70s);
    EXPECT_TRUE(kept.FreshAt(t0 + 70s));
    EXPECT_EQ(kept.Addresses(), (std::vector<net::ip::address>{c, b, a}));
    // c connected last but is not in this answer, so it is not put back and the answer's own order
    // stands.
    kept.Store({b, a}, t0 + 140s);
    EXPECT_EQ(kept.Addresses(), (std::vector<net::ip::address>{b, a}));

    kept.Forget();
    EXPECT_FALSE(kept.FreshAt(t0 + 140s));
    // With c still remembered as the last good address, this answer would come back as c, a.
    kept.Store({a, c}, t0 + 150s);
    EXPECT_EQ(kept.Addresses(), (std::vector<net::ip::address>{a, c})) << "forgetting forgets the last good too";
}

// Runs context until the race is done, or for at most limit.
bool RunUntilDone(net::io_context& context, ConnectAttempts& attempts, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = Clock::now() + limit;
    while (!attempts.Done() && Clock::now() < deadline) {
        // An io_context that has run out of work stays stopped, and run_one_for would then return
        // without running anything, so it is restarted before each turn.
        context.restart();
        // Runs one handler at most and waits 50 ms at most, so Done() and the deadline are looked
        // at again in between. A plain run() would not return while an attempt hangs.
        context.run_one_for(50ms);
    }
    return attempts.Done();
}

// Done() means the result is known, not that the context has no handlers left: asio still delivers
// the handlers of closed sockets through it, with an error. The tests drain them here as the last
// use of their attempts, while both objects are alive.
void RunUntilSettled(net::io_context& context, ConnectAttempts& attempts)
{
    const auto deadline = Clock::now() + 10s;
    while (!attempts.Settled() && Clock::now() < deadline) {
        context.restart();
        context.run_one_for(50ms);
    }
    EXPECT_TRUE(attempts.Settled());
}

// The port of a socket that listened a moment ago and is gone: connecting to
// it is refused.
std::uint16_t RefusingPort()
{
    // Has no value until BindAt writes the port the system chose (asked for with port 0) to its
    // last argument.
    std::uint16_t port;
    ::close(test::BindAt("127.0.0.1", 0, 0, 0, port));
    return port;
}

TEST(ConnectAttemptsTest, ADeadAddressFirstHandsOverAfterTheDelayAndIsClosedWhenTheNextConnects)
{
    struct Case {
        const char* name;
        const char* dead;
    };
    const Case cases[] = {{"dead IPv4 first", "127.0.0.2"}, {"dead IPv6 first", "::1"}};
    bool withoutIpv6 = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only this case is left out without IPv6 loopback. The skip is reported after the loop
        // because GTEST_SKIP returns from the test, which would drop any case still to come.
        if (std::string(c.dead) == "::1" && !test::HasIpv6Loopback()) {
            withoutIpv6 = true;
            continue;
        }
        std::uint16_t livePort;
        test::OwnedFd live(test::BindAt("127.0.0.1", 0, 0, 8, livePort));
        DeadAddress dead(c.dead, 0);
        net::io_context context;
        ConnectAttempts attempts(context, {At(c.dead, dead.Port()), At("127.0.0.1", livePort)});
        // Taken before Start(), so the measured time covers the whole delay and the lower bound
        // below can't fail by a late start of the clock.
        const auto start = Clock::now();
        attempts.Start();
        ASSERT_TRUE(RunUntilDone(context, attempts));
        const auto took = Clock::now() - start;
        ASSERT_TRUE(attempts.Connected()) << attempts.LastError().message();
        EXPECT_EQ(attempts.WinnerAddress(), At("127.0.0.1", livePort));
        EXPECT_EQ(Texts(attempts.StartedAddresses()), Texts({At(c.dead, dead.Port()), At("127.0.0.1", livePort)}));
        // The second attempt waited for the first its delay, no more than a
        // SYN's first retry (1 s) would take.
        EXPECT_GE(took, ConnectAttempts::kAttemptDelay);
        // Asked before the context is turned again, so the loser must already be closed when
        // Done() turns true, not at some later handler.
        EXPECT_EQ(ConnectsInFlightTo(dead.Port()), 0) << "the losing attempt is closed";
        tcp::socket socket = attempts.TakeWinner();
        EXPECT_TRUE(socket.is_open());
        RunUntilSettled(context, attempts);
    }
    if (withoutIpv6)
        GTEST_SKIP() << "this system has no ::1: the dead IPv6 address was not tried";
}

TEST(ConnectAttemptsTest, AFailedAttemptHandsOverAtOnce)
{
    std::uint16_t livePort;
    test::OwnedFd live(test::BindAt("127.0.0.1", 0, 0, 8, livePort));
    const std::vector<tcp::endpoint> order = {At("127.0.0.1", RefusingPort()), At("127.0.0.1", RefusingPort()),
                                              At("127.0.0.1", RefusingPort()), At("127.0.0.1", livePort)};
    net::io_context context;
    ConnectAttempts attempts(context, order);
    const auto start = Clock::now();
    attempts.Start();
    ASSERT_TRUE(RunUntilDone(context, attempts));
    ASSERT_TRUE(attempts.Connected());
    EXPECT_EQ(attempts.WinnerAddress(), order.back());
    EXPECT_EQ(Texts(attempts.StartedAddresses()), Texts(order));
    // Three refusals waiting for the delay would take three delays.
    EXPECT_LT(Clock::now() - start, 3 * ConnectAttempts::kAttemptDelay);
    RunUntilSettled(context, attempts);
}

TEST(ConnectAttemptsTest, EveryAddressRefusedIsAFailureWithTheLastReason)
{
    net::io_context context;
    ConnectAttempts attempts(context, {At("127.0.0.1", RefusingPort()), At("127.0.0.1", RefusingPort())});
    attempts.Start();
    ASSERT_TRUE(RunUntilDone(context, attempts));
    EXPECT_FALSE(attempts.Connected());
    EXPECT_EQ(attempts.LastError(), net::error::connection_refused);
    EXPECT_EQ(attempts.StartedAddresses().size(), 2u);
    RunUntilSettled(context, attempts);

    // With no addresses Start() finishes at once, without a turn of the context, and still leaves
    // an error for a caller that looks only at LastError().
    ConnectAttempts none(context, {});
    none.Start();
    EXPECT_TRUE(none.Done());
    EXPECT_FALSE(none.Connected());
    EXPECT_TRUE(none.LastError());
}

// Attempts that all hang wait for ever, one started per delay; CloseAll
// (an abort) closes every one of them at once.
TEST(ConnectAttemptsTest, AttemptsThatAllHangWaitUntilCloseAllWhichClosesThemAtOnce)
{
    DeadAddress first("127.0.0.2", 0);
    // All three share the port the first one was given, so a single count by port covers every
    // attempt.
    DeadAddress second("127.0.0.3", first.Port());
    DeadAddress third("127.0.0.4", first.Port());
    const std::uint16_t port = first.Port();
    net::io_context context;
    ConnectAttempts attempts(context, {At("127.0.0.2", port), At("127.0.0.3", port), At("127.0.0.4", port)});
    attempts.Start();
    // The context has not run yet: Start() itself begins the first attempt, and the others need
    // the turns below.
    EXPECT_EQ(attempts.StartedAddresses().size(), 1u) << "one attempt at first";
    const auto deadline = Clock::now() + 10s;
    while (attempts.StartedAddresses().size() < 3 && Clock::now() < deadline) {
        context.restart();
        context.run_one_for(50ms);
    }
    ASSERT_EQ(attempts.StartedAddresses().size(), 3u);
    EXPECT_EQ(ConnectsInFlightTo(port), 3);
    EXPECT_FALSE(RunUntilDone(context, attempts, 500ms)) << "no time limit of its own";

    attempts.CloseAll();
    // Both this and the count of 0 below hold before any handler has run, so CloseAll() does its
    // closing within the call; only the handlers are left to settle.
    EXPECT_TRUE(attempts.Done());
    EXPECT_FALSE(attempts.Connected());
    EXPECT_EQ(ConnectsInFlightTo(port), 0);
    RunUntilSettled(context, attempts);
}

}  // namespace
}  // namespace orrindale
