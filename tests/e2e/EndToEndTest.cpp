// A whole run against a real nginx: every outcome an image host can give, the
// pictures saved byte for byte, and what nginx saw of each request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include "Button.h"
#include "DirectoryEdit.h"
#include "DownloadRange.h"
#include "Files.h"
#include "HeaderPictures.h"
#include "HttpClient.h"
#include "LogBox.h"
#include "Main.h"
#include "NginxServer.h"
#include "RunLines.h"
#include "SpinEdit.h"
#include "TextLines.h"
#include "StoreAddress.h"

namespace orrindale {
namespace {

using test::AccessRecord;
using test::NginxServer;
namespace fs = std::filesystem;

// What the site answers for one appid; appids it does not list have no file (404).
enum class Answer {
    Picture,     // the file, 200
    SetsCookie,  // the file, with a cookie for the whole host
    Closes,      // the file, then nginx closes the connection
    Status,      // `return <code>`, nginx's own page (301 and 302 add a Location)
};

struct Entry {
    std::int32_t appid;
    Answer answer;
    int code = 200;
    bool progressive = false;
};

constexpr std::string_view kCookie = "e2e=orrindale-7";

// The first run walks 300..325, the second 326..328: every kind of answer,
// pictures next to each other and next to failures.
constexpr std::int32_t kFirstFrom = 300;
constexpr std::int32_t kFirstTo = 325;
constexpr std::int32_t kSecondFrom = 326;
constexpr std::int32_t kSecondTo = 328;

const std::vector<Entry> kSite = {
    {300, Answer::Picture},
    {302, Answer::Picture, 200, true},
    {303, Answer::Status, 400},
    {304, Answer::Picture},
    {305, Answer::Status, 403},
    {306, Answer::Status, 500},
    {307, Answer::Picture, 200, true},
    {308, Answer::Status, 503},
    {309, Answer::Status, 301},
    {310, Answer::Status, 302},
    {311, Answer::SetsCookie},
    {313, Answer::Closes, 200, true},
    {314, Answer::Picture},
    {317, Answer::Picture, 200, true},
    {318, Answer::Picture},
    {320, Answer::Picture, 200, true},
    {323, Answer::Picture},
    {324, Answer::Picture, 200, true},
    {326, Answer::Picture},
    {328, Answer::Picture, 200, true},
};

// Appids after whose answer nginx ends the connection: the closing location,
// and nginx's own 400 and 500 pages, which it always sends with "Connection: close".
const std::set<std::int32_t> kClosers = {303, 306, 313};

const Entry* Find(std::int32_t appid)
{
    const auto found = std::find_if(kSite.begin(), kSite.end(), [&](const Entry& e) { return e.appid == appid; });
    return found == kSite.end() ? nullptr : &*found;
}

bool HasPicture(std::int32_t appid)
{
    const Entry* entry = Find(appid);
    return entry != nullptr && entry->answer != Answer::Status;
}

int StatusOf(std::int32_t appid)
{
    const Entry* entry = Find(appid);
    return entry == nullptr ? 404 : entry->code;
}

// The lines a run over from..to must log, "Completed" line included.
std::vector<std::string> ExpectedLines(std::int32_t from, std::int32_t to)
{
    return test::RunLines(from, to, [](std::int32_t appid) {
        return HasPicture(appid) ? test::AppidAnswer::Picture : test::AnswerOfStatus(StatusOf(appid));
    });
}

// The exact request the client must send: its length is what nginx reports,
// so a header too many (or one byte off) shows.
long long ExpectedRequestLength(std::int32_t appid, bool withCookie)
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

using test::ExpectLines;

// Stands in for the window when the core runs alone: carries out each
// operation at once and keeps the lines.
class LinesWindow : public WindowOperations {
public:
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::string folder;
    std::vector<std::string> lines;

    std::int32_t ReadFrom() override { return from; }
    std::int32_t ReadTo() override { return to; }
    std::string ReadFolder() override { return folder; }
    void SetProgressRange(std::int32_t min, std::int32_t max) override
    {
        if (max < min)
            throw EInvalidOperation("range refused");
    }
    void SetProgressPosition(std::int32_t) override {}
    void SetProgressStep(std::int32_t) override {}
    void StepProgress() override {}
    void AppendLine(std::string_view line) override { lines.emplace_back(line); }
    void AppendLineAndCount(std::string_view line, std::atomic<std::int32_t>& count) override
    {
        AppendLine(line);
        ++count;
    }
    void ShowPicture(const HeaderPicture&) override {}
    bool StopRequested() override { return false; }
};

class EndToEndTest : public ::testing::Test {
protected:
    EndToEndTest() : server_(StartSite()), folder_(server_->Prefix() / "saved")
    {
        fs::create_directories(folder_);
        client_ = std::make_shared<HttpClient>(HttpClient::Endpoint{"127.0.0.1", server_->Port()});
        for (const Entry& entry : kSite)
            if (entry.answer != Answer::Status) {
                served_[entry.appid] = test::MakeHeaderJpeg(entry.appid, entry.progressive);
                test::WriteFile(server_->Root() / store::HeaderPath(entry.appid).substr(1), served_[entry.appid]);
            }
    }

    static std::unique_ptr<NginxServer> StartSite()
    {
        std::string locations;
        for (const Entry& entry : kSite) {
            const std::string code = std::to_string(entry.code);
            switch (entry.answer) {
            case Answer::Picture: break;
            case Answer::SetsCookie:
                locations += NginxServer::ExactLocation(entry.appid, "add_header Set-Cookie \"" + std::string(kCookie) +
                                                                         "; Path=/\";");
                break;
            case Answer::Closes: locations += NginxServer::ExactLocation(entry.appid, "keepalive_timeout 0;"); break;
            case Answer::Status:
                locations += NginxServer::ExactLocation(entry.appid, entry.code == 301 || entry.code == 302
                                                                         ? "return " + code + " " +
                                                                               store::HeaderPath(kFirstFrom) + ";"
                                                                         : "return " + code + ";");
                break;
            }
        }
        NginxServer::Options options;
        options.serverDirectives = locations;
        return std::make_unique<NginxServer>(options);
    }

    // Checks what nginx saw of the requests for from..to (both runs together)
    // and what the runs left in the folder.
    void CheckServerAndFolder(std::int32_t from, std::int32_t to)
    {
        server_->Stop();  // nginx has written its whole log
        const std::vector<AccessRecord> log = server_->AccessLog();
        ASSERT_EQ(log.size(), static_cast<std::size_t>(to - from + 1)) << server_->ErrorLog();

        const std::int32_t cookieSetBy = std::find_if(kSite.begin(), kSite.end(), [](const Entry& e) {
                                             return e.answer == Answer::SetsCookie;
                                         })->appid;
        for (std::size_t i = 0; i < log.size(); ++i) {
            const std::int32_t appid = from + static_cast<std::int32_t>(i);
            const AccessRecord& r = log[i];
            SCOPED_TRACE("appid " + std::to_string(appid));
            EXPECT_EQ(r.request, "GET " + store::HeaderPath(appid) + " HTTP/1.1");
            EXPECT_EQ(r.status, StatusOf(appid));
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
                EXPECT_EQ(static_cast<std::size_t>(r.bodyBytesSent), served_.at(appid).size());
            }

            // One connection throughout, except after a response that closed it.
            if (i == 0) {
                EXPECT_EQ(r.connectionRequests, 1);
            } else if (kClosers.count(appid - 1) != 0) {
                EXPECT_NE(r.connection, log[i - 1].connection);
                EXPECT_EQ(r.connectionRequests, 1);
            } else {
                EXPECT_EQ(r.connection, log[i - 1].connection);
                EXPECT_EQ(r.connectionRequests, log[i - 1].connectionRequests + 1);
            }
        }

        CheckFolder(from, to);
    }

    // A file for each picture of from..to, holding exactly what nginx served;
    // nothing else.
    void CheckFolder(std::int32_t from, std::int32_t to)
    {
        std::set<std::string> expected;
        for (std::int32_t appid = from; appid <= to; ++appid)
            if (HasPicture(appid)) {
                expected.insert(std::to_string(appid) + ".jpg");
                const fs::path file = folder_ / (std::to_string(appid) + ".jpg");
                EXPECT_TRUE(test::ReadFile(file) == served_.at(appid)) << file;
            }
        std::set<std::string> present;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
            present.insert(entry.path().filename().string());
        EXPECT_EQ(present, expected);
    }

    std::unique_ptr<NginxServer> server_;
    fs::path folder_;
    std::shared_ptr<HttpClient> client_;
    std::map<std::int32_t, Bytes> served_;
};

// The core alone, with a window that carries out everything at once.
TEST_F(EndToEndTest, CoreRunsTwoRangesAgainstNginx)
{
    LinesWindow window;
    window.folder = folder_.string();

    window.from = kFirstFrom;
    window.to = kFirstTo;
    DownloadRange(window, *client_);
    ExpectLines(window.lines, ExpectedLines(kFirstFrom, kFirstTo));

    // The client's connection and cookie carry over into the next run.
    window.lines.clear();
    window.from = kSecondFrom;
    window.to = kSecondTo;
    DownloadRange(window, *client_);
    ExpectLines(window.lines, ExpectedLines(kSecondFrom, kSecondTo));

    CheckServerAndFolder(kFirstFrom, kSecondTo);
}

// The program's window: Start, its worker and hand-over, the log, Stop, and a
// second Start on the same window.
class WindowEndToEndTest : public EndToEndTest {
protected:
    std::vector<std::string> LogLines() const
    {
        form_->JvMemo1->flush();  // lines appended in this turn of the event loop too
        return TextLines(form_->JvMemo1->toPlainText());
    }

    // Start over from..to, and wait for the run's last line.
    void RunToCompletion(std::int32_t from, std::int32_t to)
    {
        form_->se1->setValue(from);
        form_->se2->setValue(to);
        form_->JvDirectoryEdit1->setText(QString::fromStdString(folder_.string()));
        const std::size_t before = LogLines().size();
        form_->btn1Click();
        const bool completed = QTest::qWaitFor(
            [&] {
                const std::vector<std::string> lines = LogLines();
                return lines.size() > before && lines.back().rfind("Completed with ", 0) == 0;
            },
            30000);
        ASSERT_TRUE(completed) << "no \"Completed\" line; the log holds " << LogLines().size() << " lines";
    }

    void SetUp() override
    {
        form_ = std::make_unique<TForm1>(client_);
        Form1 = form_.get();
        form_->show();
    }
    void TearDown() override
    {
        Form1 = nullptr;
        form_.reset();
    }

    std::unique_ptr<TForm1> form_;
};

TEST_F(WindowEndToEndTest, ProgramRunsTwoRangesAgainstNginx)
{
    ASSERT_NO_FATAL_FAILURE(RunToCompletion(kFirstFrom, kFirstTo));
    // The run's end leaves the window running until Stop.
    EXPECT_FALSE(form_->btn1->isEnabled());
    EXPECT_TRUE(form_->btn2->isEnabled());
    const std::vector<std::string> first = ExpectedLines(kFirstFrom, kFirstTo);
    const std::string count = first.back().substr(std::string_view("Completed with ").size());
    form_->btn2Click();

    ASSERT_NO_FATAL_FAILURE(RunToCompletion(kSecondFrom, kSecondTo));
    form_->btn2Click();

    std::vector<std::string> expected = first;
    expected.push_back("Downloading stopped with " + count);
    const std::vector<std::string> second = ExpectedLines(kSecondFrom, kSecondTo);
    expected.insert(expected.end(), second.begin(), second.end());
    expected.push_back("Downloading stopped with " + second.back().substr(std::string_view("Completed with ").size()));
    ExpectLines(LogLines(), expected);
    std::int32_t secondSaved = 0;
    for (std::int32_t appid = kSecondFrom; appid <= kSecondTo; ++appid)
        secondSaved += HasPicture(appid) ? 1 : 0;
    EXPECT_EQ(DownloadedCount.load(), secondSaved);

    CheckServerAndFolder(kFirstFrom, kSecondTo);
}

// A second run over the same range replaces every picture the first saved
// (each written while the next answers are read): the same lines, the same
// files.
TEST_F(WindowEndToEndTest, ProgramRunsAgainOverThePicturesItSaved)
{
    const std::vector<std::string> lines = ExpectedLines(kFirstFrom, kFirstTo);
    const std::string stopLine =
        "Downloading stopped with " + lines.back().substr(std::string_view("Completed with ").size());
    std::vector<std::string> expected;
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(RunToCompletion(kFirstFrom, kFirstTo));
        form_->btn2Click();
        expected.insert(expected.end(), lines.begin(), lines.end());
        expected.push_back(stopLine);
    }
    ExpectLines(LogLines(), expected);
    CheckFolder(kFirstFrom, kFirstTo);
}

}  // namespace
}  // namespace orrindale
