// The client through the system's own resolver, on networks broken as users'
// are: in a network namespace of the test's own, nftables drops every SYN to
// the name's first address (a route that leads nowhere), and resolv.conf,
// mounted over the system's in a mount namespace of the test's own, names a
// name server of the test's (TestDnsServer), slow or after one that never
// answers. Root's namespaces, or for an ordinary user ones inside a user
// namespace; skipped, with the reason, where the system refuses them.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "FetchOutcome.h"
#include "FetchWatchdog.h"
#include "HttpClient.h"
#include "LoopbackServer.h"
#include "PrivateMounts.h"
#include "Process.h"
#include "RequiredTools.h"
#include "StoreAddress.h"
#include "StoreClosingEvery.h"
#include "TestDnsServer.h"
#include "UnprivilegedUser.h"

namespace orrindale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LoopbackServer;
using test::TestDnsServer;
using Clock = std::chrono::steady_clock;

constexpr const char* kName = "image-host.test";
constexpr int kRequestsPerConnection = 5;  // as nginx's keepalive_requests closes them
constexpr int kAppids = 40;

// nft, where root's tools are, whatever this user's PATH.
std::string Nft()
{
    const std::string found = test::FindTool("nft");
    return found.empty() && fs::exists("/usr/sbin/nft") ? "/usr/sbin/nft" : found;
}

// Runs nft with arguments; its errors, or nothing.
std::string RunNft(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    std::vector<std::string> argv = {Nft()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const fs::path errors = fs::temp_directory_path() / ("orrindale-nft-" + std::to_string(::getpid()));
    const test::ProcessResult result = test::RunProcess(argv, errors);
    const std::string text = test::ReadWhole(errors);
    fs::remove(errors);
    if (output)
        *output = result.output;
    return result.exitCode == 0 ? "" : "nft failed (" + std::to_string(result.exitCode) + "): " + text;
}

// Drops every SYN to address:port that arrives, counting them.
std::string DropSyns(const std::string& address, std::uint16_t port)
{
    const std::string family = address.find(':') != std::string::npos ? "ip6" : "ip";
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"add", "table", "inet", "broken"},
             {"add", "chain", "inet", "broken", "input", "{ type filter hook input priority 0; }"},
             {"add", "rule", "inet", "broken", "input", family, "daddr", address, "tcp", "dport", std::to_string(port),
              "tcp", "flags", "syn", "counter", "drop"}})
        if (std::string why = RunNft(command); !why.empty())
            return why;
    return "";
}

// The SYNs the rule of DropSyns has dropped so far, or -1.
int SynsDropped()
{
    std::string listing;
    if (!RunNft({"list", "chain", "inet", "broken", "input"}, &listing).empty())
        return -1;
    std::smatch match;
    return std::regex_search(listing, match, std::regex("counter packets ([0-9]+)")) ? std::stoi(match[1]) : -1;
}

// Files of the test's own mounted over the system's: the resolver's
// configuration, the hosts file and the switch that sends names to both.
class OwnResolverFiles {
public:
    explicit OwnResolverFiles(const std::string& resolvConf)
    {
        char pattern[] = "/tmp/orrindale-resolver-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        folder_ = pattern;
        Mount("/etc/resolv.conf", resolvConf);
        Mount("/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n");
        Mount("/etc/nsswitch.conf", "hosts: files dns\n");
    }
    ~OwnResolverFiles()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Why a file could not be mounted, or nothing.
    const std::string& Failure() const { return failure_; }

private:
    void Mount(const fs::path& target, const std::string& text)
    {
        const fs::path source = folder_ / target.filename();
        std::ofstream(source) << text;
        if (failure_.empty() && ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            failure_ = "cannot mount over " + target.string() + ": " + std::strerror(errno);
    }

    fs::path folder_;
    std::string failure_;
};

// One run over appids 1..kAppids through the system's resolver; how long it
// took, or nothing when it failed (the failure then printed).
std::optional<std::chrono::milliseconds> RunOverTheRange(std::uint16_t port)
{
    HttpClient client({kName, port});
    HttpClient::Hold hold(client);
    test::FetchWatchdog watchdog;
    const auto start = Clock::now();
    for (int appid = 1; appid <= kAppids; ++appid) {
        const auto outcome = test::Fetch(client, watchdog, store::HeaderPath(appid), 60s);
        const auto expected = appid % 5 == 0 ? test::Body(test::PictureBodyOf(appid)) : test::Status(404);
        if (!test::Matches(outcome, expected)) {
            ADD_FAILURE() << "appid " << appid << ": " << outcome;
            return std::nullopt;
        }
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

struct Case {
    const char* name;
    std::vector<std::string> addresses;  // the name's, as the name server gives them
    std::chrono::milliseconds delay;     // the name server's, for each answer
    bool silentServerFirst;              // resolv.conf names one that never answers first
    bool deadFirstAddress;               // every SYN to the resolver's first address is dropped
};

// In the child's own namespaces: the case's network and name servers, and
// a run over them.
void RunCase(const Case& c)
{
    std::optional<test::SilentDnsServer> silent;
    if (c.silentServerFirst)
        silent.emplace("127.0.0.3");
    TestDnsServer names("127.0.0.1", {kName, c.addresses, c.delay});
    OwnResolverFiles files(std::string(c.silentServerFirst ? "nameserver 127.0.0.3\n" : "") +
                           "nameserver 127.0.0.1\noptions timeout:1\n");
    ASSERT_EQ(files.Failure(), "");

    // The order the system's resolver gives: the first address is the one
    // the network drops.
    const std::vector<std::string> order = SystemResolve(kName);
    ASSERT_EQ(order.size(), c.addresses.size());
    const int asked = names.Queries(TestDnsServer::kA);
    const int askedV6 = names.Queries(TestDnsServer::kAaaa);
    const int silentAsked = silent ? silent->Queries() : 0;
    LoopbackServer server(test::StoreClosingEvery(kRequestsPerConnection), LoopbackServer::Where{order.back(), 0});
    if (c.deadFirstAddress) {
        ASSERT_EQ(DropSyns(order.front(), server.Port()), "");
    }

    const auto took = RunOverTheRange(server.Port());
    ASSERT_TRUE(took);
    std::cout << c.name << ": " << kAppids << " appids over " << server.ConnectionCount() << " connections in "
              << took->count() << " ms\n";
    EXPECT_EQ(server.ConnectionCount(), static_cast<std::uint64_t>(kAppids / kRequestsPerConnection));
    EXPECT_EQ(names.Queries(TestDnsServer::kA) - asked, 1) << "once per record type for the whole run";
    EXPECT_EQ(names.Queries(TestDnsServer::kAaaa) - askedV6, 1) << "once per record type for the whole run";
    if (silent) {
        EXPECT_GE(silent->Queries() - silentAsked, 1) << "the silent name server was asked first";
    }
    if (c.deadFirstAddress) {
        // One attempt, at the first connection, closed 250 ms later when the
        // next address connects, mostly before its SYN's first retry (1 s):
        // the address that connected goes first after it. An attempt at
        // every connection would drop 8 SYNs at least.
        const int dropped = SynsDropped();
        EXPECT_GE(dropped, 1) << "the first address was tried";
        EXPECT_LE(dropped, 2) << "the dead address was tried once, not at each connection";
    }
}

class BrokenNetworkTest : public ::testing::TestWithParam<bool> {};

TEST_P(BrokenNetworkTest, DeadAddressesAndSlowOrDeadNameServersCostARunOneWaitAtMost)
{
    ASSERT_TRUE(test::ToolInstalled(Nft().empty() ? "nft" : Nft(), "nftables"));
    const bool asOrdinaryUser = GetParam();
    if (asOrdinaryUser && ::geteuid() != 0)
        GTEST_SKIP() << "runs as this user in the other case already";
    const std::vector<Case> cases = {
        {"a dead IPv6 address first", {"::1", "127.0.0.1"}, 0ms, false, true},
        {"a dead IPv4 address first", {"127.0.0.2", "127.0.0.1"}, 0ms, false, true},
        {"a name server that takes 300 ms", {"127.0.0.1"}, 300ms, false, false},
        {"a dead first name server", {"127.0.0.1"}, 0ms, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto inNamespaces = [&] {
            return test::InPrivateNetwork([&]() -> std::string {
                RunCase(c);
                return ::testing::Test::HasFailure() ? "failed in the child with a network of its own (see above)" : "";
            });
        };
        test::MountsReport report;
        if (asOrdinaryUser) {
            const test::ForkedRun run = test::RunForkedAs(test::UnprivilegedUser(), [&](std::string& text) {
                const test::MountsReport inner = inNamespaces();
                text = inner.text;
                return inner.skipped ? 2 : 0;
            });
            ASSERT_TRUE(run.exited) << run.How();
            report = {run.exitCode == 2, run.report};
        } else {
            report = inNamespaces();
        }
        if (report.skipped)
            GTEST_SKIP() << report.text;
        EXPECT_EQ(report.text, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Users, BrokenNetworkTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AsAnOrdinaryUser" : "AsThisUser";
                         });

}  // namespace
}  // namespace orrindale
