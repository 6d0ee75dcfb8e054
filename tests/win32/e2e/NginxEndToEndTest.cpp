// Whole runs of the Win32 window against a real nginx on the Linux side
// (serve_with_nginx.sh, a CTest fixture; its folder in ORRINDALE_E2E_SITE):
// every kind of answer an image host gives, the exact log, the count, the
// bar, every picture byte for byte as served, and what nginx saw of each
// request.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DownloadRange.h"
#include "StoreAddress.h"
#include "Win32RunFixture.h"

namespace orrindale::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCookie = "e2e=orrindale-7";

// One appid the site lists (site.tsv); those it does not list answer 404.
struct SiteEntry {
    int status = 404;
    std::string what;  // picture, cookie, closes or status
    bool closes = false;
};

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, separator);)
        fields.push_back(field);
    return fields;
}

// What nginx logged of one request (serve_with_nginx.sh's log format).
struct AccessRecord {
    long long connection = 0;
    int connectionRequests = 0;
    std::string request, host, accept, userAgent, cookie, connectionHeader, acceptEncoding, range, contentLength;
    int status = 0;
    long long requestLength = 0;
    long long bodyBytesSent = 0;
};

class NginxEndToEndTest : public Win32RunTest {
protected:
    void SetUp() override
    {
        const char* site = std::getenv("ORRINDALE_E2E_SITE");
        ASSERT_NE(site, nullptr) << "ORRINDALE_E2E_SITE names the site's folder (serve_with_nginx.sh)";
        site_ = site;
        port_ = std::stoi(ReadWhole(site_ / "port"));
        for (const std::string& line : Split(ReadWhole(site_ / "site.tsv"), '\n')) {
            const std::vector<std::string> f = Split(line, '\t');
            ASSERT_EQ(f.size(), 4u) << line;
            entries_[std::stoi(f[0])] = {std::stoi(f[1]), f[2], f[3] == "1"};
        }
        folder_ = site_ / ("saved-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        logBefore_ = AccessLog().size();
        MakeWindow(std::make_shared<HttpClient>(HttpClient::Endpoint{"127.0.0.1", static_cast<std::uint16_t>(port_)}));
    }

    SiteEntry Entry(int appid) const
    {
        const auto found = entries_.find(appid);
        return found == entries_.end() ? SiteEntry{} : found->second;
    }
    bool HasPicture(int appid) const { return Entry(appid).status == 200; }
    fs::path Served(int appid) const { return site_ / "html" / store::HeaderPath(appid).substr(1); }

    // The lines a run over from..to logs, its "Completed" line included.
    std::vector<std::string> RunLines(int from, int to) const
    {
        return test::RunLines(from, to, [this](int appid) { return test::AnswerOfStatus(Entry(appid).status); });
    }

    // Start over from..to, and wait for the run's "Completed" line.
    void RunToCompletion(int from, int to)
    {
        const std::string completed = RunLines(from, to).back();
        Start(from, to, folder_.string());
        ASSERT_TRUE(Running());
        ASSERT_TRUE(WaitForLastLine(completed)) << "last line: " << LastLine();
        // The run's last step puts the bar back to From; the window stays running.
        ASSERT_TRUE(PumpMessagesUntil([&] { return ProgressPosition() == from; }, std::chrono::seconds(5)))
            << "the bar stands at " << ProgressPosition();
        EXPECT_TRUE(Running());
    }

    std::vector<AccessRecord> AccessLog() const
    {
        std::vector<AccessRecord> records;
        for (const std::string& line : Split(ReadWhole(site_ / "access.log"), '\n')) {
            const std::vector<std::string> f = Split(line, '\t');
            if (f.size() != 14) {
                ADD_FAILURE() << "unexpected access log line: " << line;
                continue;
            }
            records.push_back({std::stoll(f[0]), std::stoi(f[1]), f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9],
                               f[10], std::stoi(f[11]), std::stoll(f[12]), std::stoll(f[13])});
        }
        return records;
    }

    // The exact request the client must send: its length is what nginx
    // reports, so a header too many (or one byte off) shows.
    static long long ExpectedRequestLength(int appid, bool withCookie)
    {
        std::string request = "GET " + store::HeaderPath(appid) + " HTTP/1.1\r\n";
        request += "Host: " + std::string(store::kHost) + "\r\n";
        request += "Accept: text/html, */*\r\n";
        request += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
        if (withCookie)
            request += "Cookie: " + std::string(kCookie) + "\r\n";
        request += "\r\n";
        return static_cast<long long>(request.size());
    }

    // What nginx saw of the requests for from..to (every run of the test
    // together), and what the runs left in the folder.
    void CheckServerAndFolder(int from, int to)
    {
        const std::size_t expected = static_cast<std::size_t>(to - from + 1);
        // nginx logs a request once its answer has gone out.
        std::vector<AccessRecord> log;
        ASSERT_TRUE(PumpMessagesUntil([&] { return (log = AccessLog()).size() >= logBefore_ + expected; },
                                      std::chrono::seconds(10)));
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(logBefore_));
        ASSERT_EQ(log.size(), expected);

        int cookieSetBy = 0;
        for (const auto& [appid, entry] : entries_)
            if (entry.what == "cookie")
                cookieSetBy = appid;
        for (std::size_t i = 0; i < log.size(); ++i) {
            const int appid = from + static_cast<int>(i);
            const AccessRecord& r = log[i];
            SCOPED_TRACE("appid " + std::to_string(appid));
            EXPECT_EQ(r.request, "GET " + store::HeaderPath(appid) + " HTTP/1.1");
            EXPECT_EQ(r.status, Entry(appid).status);
            EXPECT_EQ(r.host, store::kHost);
            EXPECT_EQ(r.accept, "text/html, */*");
            EXPECT_EQ(r.userAgent, "Mozilla/3.0 (compatible; Indy Library)");
            EXPECT_EQ(r.connectionHeader, "-");
            EXPECT_EQ(r.acceptEncoding, "-");
            EXPECT_EQ(r.range, "-");
            EXPECT_EQ(r.contentLength, "-");
            const bool withCookie = appid > cookieSetBy;
            EXPECT_EQ(r.cookie, withCookie ? std::string(kCookie) : "-");
            EXPECT_EQ(r.requestLength, ExpectedRequestLength(appid, withCookie));
            if (HasPicture(appid)) {
                EXPECT_EQ(static_cast<std::uintmax_t>(r.bodyBytesSent), fs::file_size(Served(appid)));
            }
            // One kept-alive connection throughout, across both runs, except
            // after an answer with which nginx closed it.
            if (i == 0) {
                EXPECT_EQ(r.connectionRequests, 1);
            } else if (Entry(appid - 1).closes) {
                EXPECT_NE(r.connection, log[i - 1].connection);
                EXPECT_EQ(r.connectionRequests, 1);
            } else {
                EXPECT_EQ(r.connection, log[i - 1].connection);
                EXPECT_EQ(r.connectionRequests, log[i - 1].connectionRequests + 1);
            }
        }

        // A file for each picture, holding exactly what nginx served; nothing else.
        std::set<std::string> present, pictures;
        for (int appid = from; appid <= to; ++appid)
            if (HasPicture(appid)) {
                pictures.insert(std::to_string(appid) + ".jpg");
                const fs::path file = folder_ / (std::to_string(appid) + ".jpg");
                EXPECT_TRUE(ReadWhole(file) == ReadWhole(Served(appid))) << file;
            }
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
            present.insert(entry.path().filename().string());
        EXPECT_EQ(present, pictures);
    }

    fs::path site_;
    int port_ = 0;
    std::map<int, SiteEntry> entries_;
    fs::path folder_;
    std::size_t logBefore_ = 0;
};

// Two runs on the same window, each stopped after its "Completed" line: the
// client's connection and its cookie carry over into the second.
TEST_F(NginxEndToEndTest, TwoRangesOneAfterTheOther)
{
    ASSERT_NO_FATAL_FAILURE(RunToCompletion(300, 325));
    std::vector<std::string> expected = RunLines(300, 325);
    const std::string firstCount = expected.back().substr(std::string_view("Completed with ").size());
    Stop();
    EXPECT_TRUE(Idle());
    expected.push_back("Downloading stopped with " + firstCount);

    ASSERT_NO_FATAL_FAILURE(RunToCompletion(326, 328));
    const std::vector<std::string> second = RunLines(326, 328);
    expected.insert(expected.end(), second.begin(), second.end());
    Stop();
    expected.push_back("Downloading stopped with " + second.back().substr(std::string_view("Completed with ").size()));
    ASSERT_TRUE(WaitForLastLine(expected.back()));
    ExpectLines(LogLines(), expected);
    EXPECT_EQ(DownloadedCount.load(), 2);
    EXPECT_TRUE(Idle());

    CheckServerAndFolder(300, 328);
}

// A second run over the same range replaces every picture the first saved:
// the same lines, the same files.
TEST_F(NginxEndToEndTest, RunAgainOverThePicturesItSaved)
{
    std::vector<std::string> expected;
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(RunToCompletion(300, 312));
        Stop();
        const std::vector<std::string> lines = RunLines(300, 312);
        expected.insert(expected.end(), lines.begin(), lines.end());
        expected.push_back("Downloading stopped with " +
                           lines.back().substr(std::string_view("Completed with ").size()));
    }
    ASSERT_TRUE(WaitForLastLine(expected.back()));
    ExpectLines(LogLines(), expected);
    std::set<std::string> present;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
        present.insert(entry.path().filename().string());
    for (int appid = 300; appid <= 312; ++appid) {
        if (HasPicture(appid)) {
            EXPECT_TRUE(ReadWhole(folder_ / (std::to_string(appid) + ".jpg")) == ReadWhole(Served(appid))) << appid;
        }
    }
    EXPECT_EQ(present, (std::set<std::string>{"300.jpg", "302.jpg", "304.jpg", "307.jpg", "311.jpg"}));
}

}  // namespace
}  // namespace orrindale::test
