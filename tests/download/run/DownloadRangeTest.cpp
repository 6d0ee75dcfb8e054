// The run against a scripted server, with a window that records every
// operation the run asks of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DownloadRange.h"
#include "JpegFixtures.h"
#include "Files.h"
#include "HttpCases.h"
#include "RecordingWindow.h"
#include "ServedRange.h"
#include "LoopbackServer.h"

namespace orrindale {
namespace {

using namespace std::chrono_literals;
using test::Entries;
using test::LoopbackServer;
using test::ReadText;
using test::RecordingWindow;
using test::TempFolder;
using test::WriteFile;
using Reply = LoopbackServer::Reply;
namespace fs = std::filesystem;

std::string AsString(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

class DownloadRangeTest : public ::testing::Test, protected test::ServedRange {
protected:
    using ServedRange::Run;  // not ::testing::Test's

    void SetUp() override
    {
        window_.folder = folder_.string();
        DownloadedCount = 0;
    }

    std::vector<int> RequestedAppids() const
    {
        std::vector<int> appids;
        for (const auto& request : server_->Requests())
            appids.push_back(LoopbackServer::AppidOf(request.path));
        return appids;
    }

    // Every request the run sent, once the client's connection is closed: the
    // host has then read them all.
    std::vector<int> RequestedAppidsOnceClosed()
    {
        client_.reset();
        EXPECT_TRUE(server_->WaitUntilAllClosed());
        return RequestedAppids();
    }

    fs::path PictureFile(int appid) const { return folder_ / (std::to_string(appid) + ".jpg"); }

    TempFolder temp_{"orrindale-run"};
    const fs::path folder_ = temp_.Path();
};

const Bytes kPicture = test::MakeJpeg(460, 215);
const Bytes kSmallPicture = test::MakeJpeg(32, 16, test::JpegKind::Progressive);

TEST_F(DownloadRangeTest, MixedRangeLogsCountsSavesAndStepsInOrder)
{
    Serve({{2, Reply::Http(200, AsString(kPicture))},
           {3, Reply::Http(400)},
           {4, Reply::Http(500, "oops")},
           {5, Reply::Http(200, AsString(kSmallPicture))},
           {6, Reply::Http(302, {}, {{"Location", "http://elsewhere/"}})},
           {7, Reply::Http(403)},
           {8, Reply::Http(503)}});
    // The end position is read anew from the From box at the very end.
    window_.before = [this](const std::string& op) {
        if (op == "step")
            window_.from = 42;
    };
    Run(1, 8);

    const std::vector<std::string> expected = {
        "readTo",
        "readFrom",
        "range 1..8",
        "position 1",
        "stepSize 1",
        "reset count",
        "line No item with appid 1",
        "step",
        "show 460x215",
        "readFolder",
        "line Trying to download app 2 ...",
        "readFolder",
        "line Successful +1",
        "step",
        "line No item with appid 3",
        "step",
        "line Connection error at appid 4",
        "step",
        "show 32x16",
        "readFolder",
        "line Trying to download app 5 ...",
        "readFolder",
        "line Successful +1",
        "step",
        "line Connection error at appid 6",
        "step",
        "line Connection error at appid 7",
        "step",
        "line Connection error at appid 8",
        "step",
        "line Completed with 2 images downloaded",
        "readFrom",
        "position 42",
    };
    EXPECT_EQ(window_.Whats(), expected);
    EXPECT_EQ(DownloadedCount, 2);
    EXPECT_EQ(RequestedAppids(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ReadText(PictureFile(2)), AsString(kPicture));
    EXPECT_EQ(ReadText(PictureFile(5)), AsString(kSmallPicture));
    for (int appid : {1, 3, 4, 6, 7, 8})
        EXPECT_FALSE(fs::exists(PictureFile(appid))) << appid;
    // Every request went over the one kept-alive connection.
    for (const auto& request : server_->Requests())
        EXPECT_EQ(request.connection, 0);
}

TEST_F(DownloadRangeTest, FromEqualToToMakesExactlyOneRequest)
{
    Serve({});
    Run(5, 5);
    EXPECT_EQ(RequestedAppids(), std::vector<int>{5});
    EXPECT_EQ(window_.Whats()[2], "range 5..5");
    EXPECT_EQ(window_.Whats()[6], "line No item with appid 5");
    EXPECT_EQ(window_.Whats()[8], "line Completed with 0 images downloaded");
}

TEST_F(DownloadRangeTest, FromAboveToEndsBeforeTheCountIsReset)
{
    Serve({});
    DownloadedCount = 17;
    EXPECT_THROW(Run(9, 3), EInvalidOperation);
    EXPECT_EQ(window_.Whats(), (std::vector<std::string>{"readTo", "readFrom"}));
    EXPECT_TRUE(server_->Requests().empty());
    EXPECT_EQ(DownloadedCount, 17);
}

TEST_F(DownloadRangeTest, MissingFolderLogsFailForEveryPicture)
{
    Serve({{1, Reply::Http(200, AsString(kPicture))}, {2, Reply::Http(200, AsString(kPicture))}});
    window_.folder = (folder_ / "not-there").string();
    Run(1, 2);
    const std::vector<std::string> expected = {
        "readTo",
        "readFrom",
        "range 1..2",
        "position 1",
        "stepSize 1",
        "reset count",
        "show 460x215",
        "readFolder",
        "line Trying to download app 1 ...",
        "readFolder",
        "line Fail",
        "step",
        "show 460x215",
        "readFolder",
        "line Trying to download app 2 ...",
        "readFolder",
        "line Fail",
        "step",
        "line Completed with 0 images downloaded",
        "readFrom",
        "position 1",
    };
    EXPECT_EQ(window_.Whats(), expected);
    EXPECT_EQ(DownloadedCount, 0);
}

TEST_F(DownloadRangeTest, SavesOverAnOldFileAndTakesEmptyBodies)
{
    Serve({{1, Reply::Http(200, AsString(kSmallPicture))}, {2, Reply::Http(200, "")}});
    std::ofstream(PictureFile(1), std::ios::binary) << std::string(200000, 'x');
    // A folder text ending in the separator still gets one before the name.
    window_.folder = folder_.string() + "/";
    Run(1, 2);
    EXPECT_EQ(ReadText(PictureFile(1)), AsString(kSmallPicture));
    EXPECT_TRUE(fs::is_regular_file(PictureFile(2)));
    EXPECT_EQ(fs::file_size(PictureFile(2)), 0u);
    EXPECT_EQ(DownloadedCount, 2);
    EXPECT_EQ(window_.Whats().back(), "position 1");
}

// What a crash of an earlier run left of its pictures' drafts goes as the
// run writes those pictures: a draft of its own, and a draft's name left as
// a second name of its picture.
TEST_F(DownloadRangeTest, ARunClearsWhatACrashLeftOfItsPictures)
{
    Serve({{1, Reply::Http(200, AsString(kPicture))}, {2, Reply::Http(200, AsString(kSmallPicture))}});
    WriteFile(folder_ / ".1.jpg.orrindale-aaaaaaaaaa", {1, 2, 3});
    WriteFile(PictureFile(2), kPicture);
    fs::create_hard_link(PictureFile(2), folder_ / ".2.jpg.orrindale-bbbbbbbbbb");
    // Settled, as no draft being written is: changed last seconds before.
    std::this_thread::sleep_for(2100ms);
    Run(1, 2);
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"1.jpg", "2.jpg"}));
    EXPECT_EQ(ReadText(PictureFile(2)), AsString(kSmallPicture));
    EXPECT_EQ(fs::hard_link_count(PictureFile(2)), 1u);
    EXPECT_EQ(DownloadedCount, 2);
}

// A picture that replaces an earlier one waits for the disk (its new bytes
// are synced before they take its name), yet the window gets exactly what a
// run into an empty folder gives it, in the same order, from the run's own
// thread.
TEST_F(DownloadRangeTest, ARunOverEarlierPicturesShowsWhatARunIntoAnEmptyFolderShows)
{
    // Failure statuses after a picture, two pictures in a row, and a picture
    // with 404s after it up to the range's end.
    const std::map<int, Bytes> pictures = {{1, kPicture}, {4, kPicture}, {5, kSmallPicture}, {9, kPicture}};
    std::map<int, Reply> replies = {{3, Reply::Http(500)}};
    for (const auto& [appid, bytes] : pictures)
        replies.emplace(appid, Reply::Http(200, AsString(bytes)));

    std::vector<std::string> intoEmpty;
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over earlier pictures" : "into an empty folder");
        window_.calls.clear();
        DownloadedCount = 0;
        for (const auto& [appid, bytes] : pictures) {
            if (earlier)
                WriteFile(PictureFile(appid), Bytes(1000 + static_cast<std::size_t>(appid), 'o'));
            else
                fs::remove(PictureFile(appid));
        }
        Serve(replies);
        Run(1, 10);

        const std::vector<std::string> whats = window_.Whats();
        if (earlier)
            EXPECT_EQ(whats, intoEmpty);
        else
            intoEmpty = whats;
        ASSERT_GE(whats.size(), 3u);
        EXPECT_EQ(whats[whats.size() - 3], "line Completed with 4 images downloaded");
        EXPECT_EQ(DownloadedCount, 4);
        EXPECT_EQ(RequestedAppids(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        for (const auto& [appid, bytes] : pictures)
            EXPECT_EQ(ReadText(PictureFile(appid)), AsString(bytes)) << appid;
        EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"1.jpg", "4.jpg", "5.jpg", "9.jpg"}));
        for (const RecordingWindow::Call& call : window_.calls)
            EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.what;
    }
}

// A picture's lines never wait for the next answer, which was asked for
// before the picture was written: a host that takes its time with it gets
// them first, also for a picture that replaces one.
TEST_F(DownloadRangeTest, AHostThatTakesItsTimeGetsAReplacedPicturesLinesFirst)
{
    WriteFile(PictureFile(1), Bytes(5000, 'o'));
    std::mutex mutex;
    std::condition_variable changed;
    bool logged = false;
    bool loggedBeforeAnswer = false;
    window_.before = [&](const std::string& op) {
        if (op == "line Successful +1") {
            std::lock_guard lock(mutex);
            logged = true;
            changed.notify_all();
        }
    };
    // The host answers appid 2 once picture 1's lines are out, or after 10 s.
    onRequest_ = [&](int appid) {
        if (appid != 2)
            return;
        std::unique_lock lock(mutex);
        loggedBeforeAnswer = changed.wait_for(lock, 10s, [&] { return logged; });
    };
    Serve({{1, Reply::Http(200, AsString(kPicture))}});
    Run(1, 2);

    EXPECT_EQ(window_.Lines(), (std::vector<std::string>{"Trying to download app 1 ...", "Successful +1",
                                                         "No item with appid 2",
                                                         "Completed with 1 images downloaded"}));
    EXPECT_EQ(ReadText(PictureFile(1)), AsString(kPicture));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(loggedBeforeAnswer) << "picture 1's lines waited for the answer to appid 2";
}

TEST_F(DownloadRangeTest, FolderChangedDuringRunAppliesFromTheNextPicture)
{
    Serve({{1, Reply::Http(200, AsString(kPicture))}, {2, Reply::Http(200, AsString(kPicture))}});
    const fs::path second = folder_ / "second";
    fs::create_directories(second);
    window_.before = [&](const std::string& op) {
        if (op == "line Successful +1")
            window_.folder = second.string();
    };
    Run(1, 2);
    EXPECT_TRUE(fs::exists(PictureFile(1)));
    EXPECT_FALSE(fs::exists(PictureFile(2)));
    EXPECT_TRUE(fs::exists(second / "2.jpg"));
    EXPECT_EQ(DownloadedCount, 2);
}

// A failure below HTTP or a body that is not a JPEG ends the run without a word.
TEST_F(DownloadRangeTest, FailuresEndTheRunSilently)
{
    struct Case {
        const char* name;
        Reply reply;
        bool jpegError;
    };
    const Case cases[] = {
        {"closed before answering", Reply::Raw("", Reply::Then::Close), false},
        {"html page", Reply::Http(200, "<html><body>hello</body></html>"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window_.calls.clear();
        Serve({{1, Reply::Http(200, AsString(kSmallPicture))}, {2, c.reply}});
        if (c.jpegError)
            EXPECT_THROW(Run(1, 4), EJPEG);
        else
            EXPECT_THROW(Run(1, 4), TransportFailure);
        EXPECT_EQ(RequestedAppids(), (std::vector<int>{1, 2}));
        EXPECT_EQ(window_.Whats().back(), "step");  // appid 1's last operation; nothing after it
        EXPECT_FALSE(fs::exists(PictureFile(2)));
        EXPECT_EQ(DownloadedCount, 1);
        fs::remove(PictureFile(1));
    }
}

// A picture the host cuts short (of its length, or before its last chunk) is
// a failure below HTTP: nothing is written, the earlier picture stays whole,
// and the run ends there.
TEST_F(DownloadRangeTest, APictureCutShortEndsTheRunAndKeepsTheEarlierPicture)
{
    const std::string whole = AsString(kPicture);
    const std::string half = whole.substr(0, whole.size() / 2);
    std::ostringstream size;
    size << std::hex << whole.size();
    const std::pair<const char*, std::string> cases[] = {
        {"short of its length",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n\r\n" + half},
        {"before the last chunk", test::Chunked("200 OK", size.str() + "\r\n" + whole + "\r\n")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        window_.calls.clear();
        test::WriteFile(PictureFile(2), kSmallPicture);
        Serve({{1, Reply::Http(200, AsString(kSmallPicture))}, {2, Reply::Raw(bytes, Reply::Then::Close)}});
        EXPECT_THROW(Run(1, 4), TransportFailure);
        EXPECT_EQ(RequestedAppids(), (std::vector<int>{1, 2}));
        EXPECT_EQ(window_.Whats().back(), "step");  // appid 1's last operation; nothing after it
        EXPECT_EQ(ReadText(PictureFile(2)), AsString(kSmallPicture));
        EXPECT_EQ(DownloadedCount, 1);
        fs::remove(PictureFile(1));
    }
}

// The request for the next appid goes out as soon as a picture's header is
// read, before the picture is shown, written and logged: a Stop during its
// lines finds that request sent, and none follows it.
TEST_F(DownloadRangeTest, StopBeforeAFetchSendsNothingMore)
{
    Serve({{1, Reply::Http(200, AsString(kPicture))}});
    window_.before = [this](const std::string& op) {
        if (op == "line Successful +1")
            window_.stopped = true;
    };
    Run(1, 5);
    EXPECT_EQ(RequestedAppidsOnceClosed(), (std::vector<int>{1, 2}));
    EXPECT_EQ(window_.Whats().back(), "line Successful +1");
    EXPECT_EQ(DownloadedCount, 1);
}

// A Stop that lands while the next request travels, before the picture at
// hand is written, leaves that picture unsaved and uncounted.
TEST_F(DownloadRangeTest, StopDuringAFetchWritesNothingAndLeavesTheCountAlone)
{
    // Where the Stop lands: in place of picture 2's first operation named here.
    const std::pair<const char*, const char*> cases[] = {
        {"show 460x215", "step"},
        {"readFolder", "show 460x215"},
    };
    for (const auto& [stopAt, lastOp] : cases) {
        SCOPED_TRACE(stopAt);
        window_.calls.clear();
        window_.stopped = false;
        DownloadedCount = 0;
        fs::remove(PictureFile(1));
        Serve({{1, Reply::Http(200, AsString(kPicture))},
               {2, Reply::Http(200, AsString(kPicture))},
               {3, Reply::Http(200, AsString(kPicture))}});
        bool pastPicture1 = false;
        window_.before = [&, stopAt = std::string(stopAt)](const std::string& op) {
            if (op == "line Successful +1")
                pastPicture1 = true;
            else if (pastPicture1 && op == stopAt) {
                window_.stopped = true;
                throw RunStopped();
            }
        };
        Run(1, 5);
        EXPECT_EQ(RequestedAppidsOnceClosed(), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(window_.Whats().back(), lastOp);
        EXPECT_TRUE(fs::exists(PictureFile(1)));
        EXPECT_FALSE(fs::exists(PictureFile(2)));
        EXPECT_EQ(DownloadedCount, 1);
    }
}

// Wherever a Stop lands, no request is sent after it: while a picture or a
// failure status is handled, only the request sent before it went out (the
// next appid's); while the run waits for an answer, none at all. A body that
// is no picture ends the run before any further request.
TEST_F(DownloadRangeTest, NoRequestFollowsAStopOrABodyThatIsNoPicture)
{
    const std::map<int, Reply> replies = {{1, Reply::Http(200, AsString(kPicture))},
                                          {2, Reply::Http(200, AsString(kSmallPicture))},
                                          {4, Reply::Http(200, AsString(kPicture))}};
    constexpr int kTo = 6;
    // The whole run, each operation with the appid it belongs to (0: the
    // run's own).
    std::vector<std::pair<int, std::string>> run = {{0, "readTo"},     {0, "readFrom"},   {0, "range 1..6"},
                                                    {0, "position 1"}, {0, "stepSize 1"}, {0, "reset count"}};
    for (int appid = 1; appid <= kTo; ++appid) {
        if (replies.count(appid) == 0) {
            run.push_back({appid, "line No item with appid " + std::to_string(appid)});
            run.push_back({appid, "step"});
            continue;
        }
        for (std::string op :
             std::initializer_list<std::string>{appid == 2 ? "show 32x16" : "show 460x215", "readFolder",
                                                "line Trying to download app " + std::to_string(appid) + " ...",
                                                "readFolder", "line Successful +1", "step"})
            run.push_back({appid, op});
    }

    // What an earlier run left, for the pictures of the range.
    const Bytes earlierBytes(3000, 'o');
    auto LayOut = [&](bool earlier) {
        for (int appid = 1; appid <= kTo; ++appid) {
            fs::remove(PictureFile(appid));
            if (earlier && replies.count(appid) != 0)
                WriteFile(PictureFile(appid), earlierBytes);
        }
    };
    // A Stop in place of each operation of the walk, into an empty folder and
    // over earlier pictures (each of them replaced).
    for (const bool earlier : {false, true}) {
        for (std::size_t stop = 6; stop < run.size(); ++stop) {
            const int appid = run[stop].first;
            SCOPED_TRACE(std::string(earlier ? "over earlier pictures" : "into an empty folder") + ": stop at " +
                         run[stop].second + " of appid " + std::to_string(appid));
            window_.calls.clear();
            window_.stopped = false;
            DownloadedCount = 0;
            LayOut(earlier);
            Serve(replies);
            window_.before = [&](const std::string&) {
                if (window_.calls.size() == stop) {
                    window_.stopped = true;
                    throw RunStopped();
                }
            };
            Run(1, kTo);

            // The requests are 1..sent, each sent before the Stop: exactly
            // up to the next appid's, the one sent ahead, whatever the
            // folder held.
            const std::vector<int> requested = RequestedAppidsOnceClosed();
            const int sent = static_cast<int>(requested.size());
            EXPECT_EQ(sent, std::min(appid + 1, kTo));
            for (int i = 0; i < sent; ++i)
                EXPECT_EQ(requested[static_cast<std::size_t>(i)], i + 1);
            std::vector<std::string> carriedOut;
            for (std::size_t op = 0; op < stop; ++op)
                carriedOut.push_back(run[op].second);
            EXPECT_EQ(window_.Whats(), carriedOut);
            EXPECT_EQ(DownloadedCount,
                      static_cast<int>(std::count(carriedOut.begin(), carriedOut.end(), "line Successful +1")));
            // A picture is written once the folder read before its write was
            // carried out, and only then; else what was there stays.
            std::set<int> written;
            for (std::size_t op = 0; op < stop; ++op)
                if (run[op].second == "readFolder")
                    written.insert(run[op].first);
            for (int other = 1; other <= kTo; ++other) {
                if (written.count(other) != 0)
                    EXPECT_EQ(ReadText(PictureFile(other)), AsString(other == 2 ? kSmallPicture : kPicture))
                        << other;
                else if (earlier && replies.count(other) != 0)
                    EXPECT_EQ(ReadText(PictureFile(other)), AsString(earlierBytes)) << other;
                else
                    EXPECT_FALSE(fs::exists(PictureFile(other))) << other;
            }
        }
    }

    // A Stop as the host receives a request: the run is waiting for its
    // answer, and sends nothing more.
    for (int stopAt = 1; stopAt <= 3; ++stopAt) {
        SCOPED_TRACE("stop as request " + std::to_string(stopAt) + " arrives");
        window_.calls.clear();
        window_.stopped = false;
        window_.before = nullptr;
        Serve(replies);
        onRequest_ = [&](int requested) {
            if (requested == stopAt)
                window_.stopped = true;
        };
        Run(1, kTo);
        onRequest_ = nullptr;
        std::vector<int> sent;
        for (int requested = 1; requested <= stopAt; ++requested)
            sent.push_back(requested);
        EXPECT_EQ(RequestedAppidsOnceClosed(), sent);
    }

    // A body that is no picture, answered while picture 1 is handled: the
    // run ends after picture 1's lines, also when that picture replaced one.
    window_.before = nullptr;
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(std::string(earlier ? "over earlier pictures" : "into an empty folder") +
                     ": a body that is no picture");
        window_.calls.clear();
        window_.stopped = false;
        DownloadedCount = 0;
        LayOut(earlier);
        Serve({{1, Reply::Http(200, AsString(kPicture))}, {2, Reply::Http(200, "<html>not a picture</html>")}});
        EXPECT_THROW(Run(1, kTo), EJPEG);
        EXPECT_EQ(RequestedAppidsOnceClosed(), (std::vector<int>{1, 2}));
        const std::vector<std::string> whats = window_.Whats();
        ASSERT_GE(whats.size(), 2u);
        EXPECT_EQ(whats[whats.size() - 2], "line Successful +1");
        EXPECT_EQ(whats.back(), "step");
        EXPECT_EQ(DownloadedCount, 1);
        EXPECT_EQ(ReadText(PictureFile(1)), AsString(kPicture));
    }
}

}  // namespace
}  // namespace orrindale
