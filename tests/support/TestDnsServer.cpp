/*
 * Speaks enough of the DNS wire format to answer address queries for one configured name over UDP,
 * and offers a mute variant that only counts what reaches it. The answering server runs one thread
 * that polls its socket and an eventfd: a datagram is parsed, counted by type, turned into a
 * finished answer and queued until its delay has passed. Only the counters are shared with the
 * test's thread, under a mutex; the queue belongs to the serving thread alone. The mute server has
 * no thread and leaves queries in the socket's buffer until it is asked for the count.
 */
#include "TestDnsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "OwnedFd.h"
#include "SystemError.h"

namespace orrindale::test {

namespace {

using Clock = std::chrono::steady_clock;

// The caller owns the descriptor returned. The address is checked before the socket exists, so
// that throw has nothing to close.
int BindUdp53(const std::string& address)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(53);
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
        throw std::invalid_argument("not a numeric IPv4 address: " + address);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SystemError("socket");
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) < 0) {
        // Built before close, which may overwrite the errno that bind left.
        const auto error = SystemError("bind to " + address + ":53");
        ::close(fd);
        throw error;
    }
    return fd;
}

std::uint16_t Read16(const std::string& bytes, std::size_t at)
{
    // Without the unsigned casts a byte of 0x80 or more could be sign-extended and spoil the other
    // half. Bytes 0x01 0x2c give 300. Callers check the length first.
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

void Put16(std::string& bytes, std::uint16_t value)
{
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value & 0xff);
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct Question {
    std::string name;     // dotted, without the final dot
    std::size_t end = 0;  // where the question (name, type, class) ends
    std::uint16_t type = 0;
};

// The first question of a query; false when it is not one.
bool ReadQuestion(const std::string& query, Question& question)
{
    // The header takes 12 bytes; the top bit of byte 2 marks a response, and bytes 4 and 5 hold
    // the number of questions.
    if (query.size() < 12 || (static_cast<unsigned char>(query[2]) & 0x80) || Read16(query, 4) < 1)
        return false;
    std::size_t at = 12;
    for (;;) {
        if (at >= query.size())
            return false;
        const auto length = static_cast<unsigned char>(query[at++]);
        if (length == 0)
            break;
        // A label has at most 63 bytes; a larger value, such as a compression pointer, is refused.
        if (length > 63 || at + length > query.size())
            return false;
        if (!question.name.empty())
            question.name += '.';
        question.name.append(query, at, length);
        at += length;
    }
    if (at + 4 > query.size())
        return false;
    question.type = Read16(query, at);
    // For the name "a.b" the labels take 2 + 2 + 1 bytes from offset 12, so type and class start
    // at 17 and end is 21.
    question.end = at + 4;
    return true;
}

}  // namespace

struct TestDnsServer::State {
    Zone zone;
    OwnedFd socket;
    OwnedFd wake;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::uint16_t, int> queries;

    struct Due {
        Clock::time_point at;
        std::string answer;
        sockaddr_in to;
    };
    std::deque<Due> due;  // in the order received, so in the order due

    std::string Answer(const std::string& query, const Question& question) const
    {
        const bool ours = Lower(question.name) == Lower(zone.name);
        std::string answer = query.substr(0, 2);                // the query's id
        answer += static_cast<char>(0x81 | (query[2] & 0x01));  // a response, authoritative off, RD copied
        answer += static_cast<char>(ours ? 0x80 : 0x83);        // recursion available; NXDOMAIN for others
        Put16(answer, 1);                                       // one question
        std::vector<std::string> records;
        if (ours) {
            for (const std::string& text : zone.addresses) {
                unsigned char bytes[16];
                // inet_pton refuses text of the other family, so a mixed list yields just the
                // addresses of the type asked for. Other types leave records empty, which gives an
                // answer without addresses.
                if (question.type == kA && ::inet_pton(AF_INET, text.c_str(), bytes) == 1)
                    records.emplace_back(reinterpret_cast<const char*>(bytes), 4);
                else if (question.type == kAaaa && ::inet_pton(AF_INET6, text.c_str(), bytes) == 1)
                    records.emplace_back(reinterpret_cast<const char*>(bytes), 16);
            }
        }
        Put16(answer, static_cast<std::uint16_t>(records.size()));
        // No authority or additional records. Whatever the query carried after its first question
        // is not copied below, so these zeros stay true.
        Put16(answer, 0);
        Put16(answer, 0);
        answer.append(query, 12, question.end - 12);
        for (const std::string& data : records) {
            // The two top bits mark a pointer and the rest is an offset: 12, where the copied
            // question starts.
            Put16(answer, 0xc00c);  // the question's name
            Put16(answer, question.type);
            Put16(answer, 1);  // IN
            // The high half of the 32-bit time to live.
            Put16(answer, 0);
            Put16(answer, 60);  // a time to live of 60 s
            Put16(answer, static_cast<std::uint16_t>(data.size()));
            answer += data;
        }
        return answer;
    }

    void Serve()
    {
        for (;;) {
            int timeout = -1;
            // The cast drops fractions of a millisecond, so 1 is added to avoid waking early and
            // spinning: 2.7 ms left waits 3. An overdue answer gives 0, since a negative timeout
            // would wait without limit.
            if (!due.empty())
                timeout = static_cast<int>(std::max<long>(
                    0,
                    std::chrono::duration_cast<std::chrono::milliseconds>(due.front().at - Clock::now()).count() + 1));
            pollfd fds[2] = {{socket.Get(), POLLIN, 0}, {wake.Get(), POLLIN, 0}};
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
                return;
            // Stopping comes first; answers still queued are dropped.
            if (fds[1].revents)
                return;
            if (fds[0].revents & POLLIN) {
                char buffer[1500];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                Question question;
                if (n > 0 && ReadQuestion(std::string(buffer, static_cast<std::size_t>(n)), question)) {
                    const std::string query(buffer, static_cast<std::size_t>(n));
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        ++queries[question.type];
                    }
                    // Every answer gets the same delay, which is what keeps the queue sorted by
                    // due time.
                    due.push_back({Clock::now() + zone.delay, Answer(query, question), from});
                }
            }
            while (!due.empty() && due.front().at <= Clock::now()) {
                const Due& next = due.front();
                ::sendto(socket.Get(), next.answer.data(), next.answer.size(), 0,
                         reinterpret_cast<const sockaddr*>(&next.to), sizeof next.to);
                // Popped only after sending, because next refers into the queue.
                due.pop_front();
            }
        }
    }
};

TestDnsServer::TestDnsServer(const std::string& address, Zone zone) : state_(std::make_unique<State>())
{
    state_->zone = std::move(zone);
    state_->socket.Reset(BindUdp53(address));
    state_->wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (state_->wake.Get() < 0)
        throw SystemError("eventfd");
    // Started last: Serve reads the zone and descriptors without a lock, and a throw above leaves
    // no thread to join. The raw pointer stays valid because the destructor joins before state_ is
    // freed.
    state_->thread = std::thread([state = state_.get()] { state->Serve(); });
}

TestDnsServer::~TestDnsServer()
{
    // An eventfd takes writes of 8 bytes. Serve never reads it, so it stays readable.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(state_->wake.Get(), &one, sizeof one);
    state_->thread.join();
}

int TestDnsServer::Queries(std::uint16_t type) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto found = state_->queries.find(type);
    return found == state_->queries.end() ? 0 : found->second;
}

SilentDnsServer::SilentDnsServer(const std::string& address) : fd_(BindUdp53(address))
{}

SilentDnsServer::~SilentDnsServer()
{
    ::close(fd_);
}

int SilentDnsServer::Queries()
{
    char buffer[1500];
    // Drains what has queued up since the last call without blocking, and adds it to the running
    // total.
    while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
        ++queries_;
    return queries_;
}

}  // namespace orrindale::test
