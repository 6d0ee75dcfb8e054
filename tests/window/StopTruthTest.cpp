// Stop tells the truth: wherever it lands in a run, what the folder holds, the
// "Successful" lines, the count in the stop line and DownloadedCount agree,
// and nothing of the run follows the stop line. Stop never waits for the
// network, not even for a name server that does not answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QTest>

#include "DownloadRange.h"
#include "Files.h"
#include "TestNameServer.h"
#include "WindowRunFixture.h"

namespace orrindale::test {
namespace {

using namespace std::chrono_literals;

const std::string kStopPrefix = "Downloading stopped with ";

// The real window with a preview that takes 30 ms per picture: the run gets
// far ahead of the window's thread.
class SlowPreviewForm : public TForm1 {
public:
    using TForm1::TForm1;
    void ShowPicture(const HeaderPicture& picture) override
    {
        std::this_thread::sleep_for(30ms);
        TForm1::ShowPicture(picture);
    }
};

class StopTruthTest : public WindowRunTest {
protected:
    // The appids from..to that have a picture file in the folder, other than
    // one still holding the earlier bytes an earlier run left (when given).
    std::set<int> Saved(int from, int to, const std::string& earlier = {}) const
    {
        std::set<int> appids;
        const std::string at = folder.path().toStdString();
        for (const std::string& name : Entries(at)) {
            const std::size_t dot = name.find(".jpg");
            if (dot == std::string::npos || dot + 4 != name.size())
                continue;
            const int appid = std::atoi(name.substr(0, dot).c_str());
            if (appid < from || appid > to)
                continue;
            if (!earlier.empty() && ReadText(std::filesystem::path(at) / name) == earlier)
                continue;
            appids.insert(appid);
        }
        return appids;
    }

    // The log's lines from index `from` on.
    std::vector<std::string> LinesSince(std::size_t from) const
    {
        std::vector<std::string> lines = LogLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())));
        return lines;
    }

    // The appids whose "Trying to download app <appid> ..." is followed by "Successful".
    static std::set<int> LoggedAsSaved(const std::vector<std::string>& lines)
    {
        const std::string trying = "Trying to download app ";
        std::set<int> appids;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].rfind(trying, 0) == 0 && lines[i + 1] == "Successful")
                appids.insert(std::atoi(lines[i].c_str() + trying.size()));
        return appids;
    }
};

enum class Preview { Quick, Slow };
// The folder at Start: empty for the range, or holding every picture of it as
// an earlier run left it (each then replaced).
enum class Folder { Empty, Earlier };

struct Landing {
    Preview preview;
    Folder folder;
};

class StopAnywhereTest : public StopTruthTest, public testing::WithParamInterface<Landing> {
protected:
    std::unique_ptr<TForm1> MakeForm() override
    {
        if (GetParam().preview == Preview::Slow)
            return std::make_unique<SlowPreviewForm>(client);
        return StopTruthTest::MakeForm();
    }
};

// Stops right after Start (before the run has reset the count), in the first
// requests, and deep in a run whose window lags behind by a whole batch.
TEST_P(StopAnywhereTest, FolderLogAndCountAgreeWhereverStopLands)
{
    host = [](int appid) { return appid % 4 != 0 ? Reply::Http(200, PictureBody()) : Reply::Http(404); };
    const bool slow = GetParam().preview == Preview::Slow;
    // What an earlier run left: not the host's picture, so a replaced one shows.
    const std::string earlier = GetParam().folder == Folder::Earlier ? std::string(3000, 'o') : std::string();
    const std::vector<std::size_t> stopAfterRequests =
        slow ? std::vector<std::size_t>{0, 1, 3, 10, 40, 150}
                                    : std::vector<std::size_t>{0, 0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 400};
    for (std::size_t round = 0; round < stopAfterRequests.size(); ++round) {
        const std::size_t stopAfter = stopAfterRequests[round];
        SCOPED_TRACE("stop after " + std::to_string(stopAfter) + " requests");
        const int from = 1 + static_cast<int>(round) * 1000;
        const int to = from + 999;
        const std::size_t logBefore = LogLines().size();
        const std::size_t requestsBefore = server.Requests().size();
        if (!earlier.empty())
            for (int appid = from; appid <= to; ++appid)
                if (appid % 4 != 0)
                    WriteText(std::filesystem::path(folder.path().toStdString()) /
                                  (std::to_string(appid) + ".jpg"),
                              earlier);
        DownloadedCount = 7;  // as a last run left it
        Start(from, to);
        if (stopAfter > 0) {
            ASSERT_TRUE(WaitFor([&] { return server.Requests().size() >= requestsBefore + stopAfter; }));
        }
        Stop();
        EXPECT_TRUE(Idle());
        ASSERT_TRUE(WaitFor([&] { return WorkerThread->Finished(); }, 10000)) << "the stopped worker did not end";
        QTest::qWait(50);

        const std::vector<std::string> lines = LinesSince(logBefore);
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(lines.back().rfind(kStopPrefix, 0), 0u) << "a line after the stop line: " << lines.back();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.rfind(kStopPrefix, 0) == 0; }),
                  1);
        const int stopCount = std::atoi(lines.back().c_str() + kStopPrefix.size());
        const std::set<int> logged = LoggedAsSaved(lines);
        const auto successes = static_cast<int>(std::count(lines.begin(), lines.end(), "Successful"));
        EXPECT_EQ(static_cast<int>(logged.size()), successes);
        if (successes == 0 && stopCount == 7) {
            // Stop came before the run's set-up reset the count: it reports the
            // last run's, which then stays.
        } else {
            EXPECT_EQ(stopCount, successes) << lines.back();
        }
        EXPECT_EQ(DownloadedCount.load(), stopCount) << "the count changed after the stop line";

        // The folder: every picture logged as saved, and at most the one being
        // written when Stop landed besides.
        const std::set<int> saved = Saved(from, to, earlier);
        EXPECT_TRUE(std::includes(saved.begin(), saved.end(), logged.begin(), logged.end()));
        EXPECT_LE(saved.size(), logged.size() + 1) << saved.size() << " files, " << successes << " \"Successful\"";
    }
}

std::string LandingName(const testing::TestParamInfo<Landing>& info)
{
    return info.param.preview == Preview::Slow ? "SlowPreview" : "QuickPreview";
}

INSTANTIATE_TEST_SUITE_P(Previews, StopAnywhereTest,
                         testing::Values(Landing{Preview::Quick, Folder::Empty}, Landing{Preview::Slow, Folder::Empty}),
                         LandingName);
INSTANTIATE_TEST_SUITE_P(OverEarlierPictures, StopAnywhereTest,
                         testing::Values(Landing{Preview::Quick, Folder::Earlier},
                                         Landing{Preview::Slow, Folder::Earlier}),
                         LandingName);

// The run ends early (the host closes the connection at appid 15) while the
// window's thread is busy elsewhere, so its last lines still wait when Stop
// is handled: they land before the stop line, whose count is final.
TEST_F(StopTruthTest, StopAfterARunThatEndedEarlyLandsItsLastLinesFirst)
{
    host = [](int appid) {
        Reply reply = appid < 15 ? Reply::Http(200, PictureBody()) : Reply::Raw("", Reply::Then::Close);
        if (appid == 10)
            reply.steps.front().pauseBefore = 200ms;  // the run hands over nothing before the test stops looking
        return reply;
    };
    Start(10, 20);
    ASSERT_TRUE(WaitFor([&] { return !server.Requests().empty(); }));  // its reads are answered
    // No event is carried out from here until Stop.
    ASSERT_TRUE(WorkerThread->WaitFinished(10s)) << "the run did not end";
    Stop();
    QTest::qWait(100);

    std::vector<std::string> expected;
    for (int appid = 10; appid < 15; ++appid) {
        expected.push_back("Trying to download app " + std::to_string(appid) + " ...");
        expected.push_back("Successful");
    }
    expected.push_back("Downloading stopped with 5 images downloaded");
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(DownloadedCount.load(), 5);
    EXPECT_EQ(Saved(10, 20), (std::set<int>{10, 11, 12, 13, 14}));
}

// The window's host is a name, and the name server does not answer the first
// three look-ups.
class HungLookupTest : public StopTruthTest {
protected:
    std::unique_ptr<TForm1> MakeForm() override
    {
        return std::make_unique<TForm1>(
            std::make_shared<HttpClient>(HttpClient::Endpoint{"image-host.test", server.Port(), names.Resolver()}));
    }

    static constexpr int kHung = 3;
    TestNameServer names{kHung};
};

// Each Stop wakes its own run from the look-up, also when the runs before it
// were left behind in look-ups that still hang.
TEST_F(HungLookupTest, EveryStopReturnsAtOnceAndTheNextRunIsNotHeldUp)
{
    std::vector<std::string> expected;
    for (int run = 1; run <= kHung; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Start(1, 3);
        ASSERT_TRUE(WaitFor([&] { return names.Started() == run; }));
        QElapsedTimer clock;
        clock.start();
        Stop();
        const qint64 stopMs = clock.elapsed();
        ASSERT_TRUE(WaitFor([&] { return WorkerThread->Finished(); }, 1000))
            << "the stopped worker still waits for the name server";
        const qint64 endedMs = clock.elapsed();
        RecordProperty("worker_ended_after_stop_ms_" + std::to_string(run), static_cast<int>(endedMs));
        EXPECT_LT(stopMs, 1000);
        expected.push_back("Downloading stopped with 0 images downloaded");
    }

    Start(4, 6);
    ASSERT_TRUE(WaitForLastLine("Completed with 0 images downloaded", 10000)) << "last line: " << LastLine();
    for (const char* line :
         {"No item with appid 4", "No item with appid 5", "No item with appid 6", "Completed with 0 images downloaded"})
        expected.push_back(line);
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(names.Started(), kHung + 1);
}

}  // namespace
}  // namespace orrindale::test
