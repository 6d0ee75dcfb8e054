#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orrindale::test {

// A name server of the test's own on UDP, for the system's resolver to ask
// through a resolv.conf of the test's: it answers A and AAAA queries for one
// name with the addresses of that family (others get no address, other names
// "no such name"), each answer after delay, and counts the queries of each
// type. resolv.conf names no port, so it listens on port 53, in a network
// namespace of the test's own (InPrivateNetwork).
class TestDnsServer {
public:
    static constexpr std::uint16_t kA = 1;
    static constexpr std::uint16_t kAaaa = 28;

    struct Zone {
        std::string name;                    // without the final dot
        std::vector<std::string> addresses;  // numeric, of either family, in the order answered
        std::chrono::milliseconds delay{0};  // before each answer
    };

    // Listens at address (numeric IPv4), port 53. Throws when it cannot.
    TestDnsServer(const std::string& address, Zone zone);
    ~TestDnsServer();
    TestDnsServer(const TestDnsServer&) = delete;
    TestDnsServer& operator=(const TestDnsServer&) = delete;

    // Queries of type received so far, whatever the name.
    int Queries(std::uint16_t type) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A name server that has gone quiet: a UDP socket at address, port 53, that
// takes every query and answers none. Counts what it was sent.
class SilentDnsServer {
public:
    explicit SilentDnsServer(const std::string& address);
    ~SilentDnsServer();
    SilentDnsServer(const SilentDnsServer&) = delete;
    SilentDnsServer& operator=(const SilentDnsServer&) = delete;

    // The queries sent to it so far.
    int Queries();

private:
    int fd_ = -1;
    int queries_ = 0;
};

}  // namespace orrindale::test
