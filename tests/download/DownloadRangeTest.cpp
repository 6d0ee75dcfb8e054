// The run against a scripted server, with a window that records every
// operation the run asks of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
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

using test::LoopbackServer;
using test::ReadText;
using test::RecordingWindow;
using test::TempFolder;
using Reply = LoopbackServer::Reply;
namespace fs = std::filesystem;

// Builds the string from the two iterators, so zero bytes inside a JPEG are kept; a C string would
// end at the first one.
std::string AsString(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Joins the googletest fixture with ServedRange, which supplies the scripted server, the recording
// window and Run. A test scripts the replies with Serve, starts the run with Run(from, to), then
// compares the window's operations, the server's requests and the saved files with what it
// expects.
class DownloadRangeTest : public ::testing::Test, protected test::ServedRange {
protected:
    using ServedRange::Run;  // not ::testing::Test's

    void SetUp() override
    {
        // The window starts with this test's own folder and the count at 0. Cases that run twice
        // in one test get no second SetUp and rely on the run's own "reset count".
        window_.folder = folder_.string();
        DownloadedCount = 0;
    }

    std::vector<int> RequestedAppids() const
    {
        // Keeps the server's order and any repeats, so one comparison shows which appids were
        // asked for, in what order and how often.
        std::vector<int> appids;
        for (const auto& request : server_->Requests())
            appids.push_back(LoopbackServer::AppidOf(request.path));
        return appids;
    }

    fs::path PictureFile(int appid) const { return folder_ / (std::to_string(appid) + ".jpg"); }

    // Must stay above folder_: members are initialised in the order of declaration, and folder_ is
    // taken from temp_.Path().
    TempFolder temp_{"orrindale-run"};
    const fs::path folder_ = temp_.Path();
};

// The two pictures differ in size, so the log tells them apart as "show 460x215" and "show 32x16".
const Bytes kPicture = test::MakeJpeg(460, 215);
const Bytes kSmallPicture = test::MakeJpeg(32, 16, test::JpegKind::Progressive);

TEST_F(DownloadRangeTest, MixedRangeLogsCountsSavesAndStepsInOrder)
{
    // Appid 1 has no scripted reply and is expected to log the same "No item" line as the 400 of
    // appid 3. The other statuses, the 302 among them, count as connection errors: the redirect is
    // not followed, and the run goes on to the next appid.
    Serve({{2, Reply::Http(200, AsString(kPicture))},
           {3, Reply::Http(400)},
           {4, Reply::Http(500, "oops")},
           {5, Reply::Http(200, AsString(kSmallPicture))},
           {6, Reply::Http(302, {}, {{"Location", "http://elsewhere/"}})},
           {7, Reply::Http(403)},
           {8, Reply::Http(503)}});
    // The end position is read anew from the From box at the very end.
    window_.before = [this](const std::string& op) {
        // The first "readFrom" comes before any step and still yields 1, hence "position 1" at the
        // start and "position 42" at the end.
        if (op == "step")
            window_.from = 42;
    };
    Run(1, 8);

    // For each picture the order is show, read the folder, announce, read the folder again,
    // report, step. An appid without a picture gives just its log line and a step.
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
    // Both ends belong to the range, so 5..5 is one appid and not none.
    EXPECT_EQ(RequestedAppids(), std::vector<int>{5});
    // Indexes into the recorded operations: 0 and 1 read the boxes, 2 is the range, 3 to 5 set
    // position, step size and count, 6 is the line for appid 5, 7 its step and 8 the closing line.
    EXPECT_EQ(window_.Whats()[2], "range 5..5");
    EXPECT_EQ(window_.Whats()[6], "line No item with appid 5");
    EXPECT_EQ(window_.Whats()[8], "line Completed with 0 images downloaded");
}

TEST_F(DownloadRangeTest, FromAboveToEndsBeforeTheCountIsReset)
{
    Serve({});
    // A value no run here would produce by itself, so a reset to 0 before the range check would
    // show.
    DownloadedCount = 17;
    EXPECT_THROW(Run(9, 3), EInvalidOperation);
    EXPECT_EQ(window_.Whats(), (std::vector<std::string>{"readTo", "readFrom"}));
    EXPECT_TRUE(server_->Requests().empty());
    EXPECT_EQ(DownloadedCount, 17);
}

TEST_F(DownloadRangeTest, MissingFolderLogsFailForEveryPicture)
{
    Serve({{1, Reply::Http(200, AsString(kPicture))}, {2, Reply::Http(200, AsString(kPicture))}});
    // The folder is not created for the user. Each picture is still fetched and shown, logs "Fail"
    // and takes its step, and the run carries on to its normal end with a count of 0.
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
    // The old file is made long on purpose: if the new bytes were laid over it without dropping
    // the rest, a tail of x would remain and the comparison would fail.
    std::ofstream(PictureFile(1), std::ios::binary) << std::string(200000, 'x');
    // A folder text ending in the separator still gets one before the name.
    window_.folder = folder_.string() + "/";
    Run(1, 2);
    EXPECT_EQ(ReadText(PictureFile(1)), AsString(kSmallPicture));
    EXPECT_TRUE(fs::is_regular_file(PictureFile(2)));
    // A 200 with an empty body is a success: it makes a file of 0 bytes and is counted, which is
    // why the count is 2.
    EXPECT_EQ(fs::file_size(PictureFile(2)), 0u);
    EXPECT_EQ(DownloadedCount, 2);
    EXPECT_EQ(window_.Whats().back(), "position 1");
}

TEST_F(DownloadRangeTest, FolderChangedDuringRunAppliesFromTheNextPicture)
{
    Serve({{1, Reply::Http(200, AsString(kPicture))}, {2, Reply::Http(200, AsString(kPicture))}});
    const fs::path second = folder_ / "second";
    fs::create_directories(second);
    // When this line is logged, appid 1 has read the folder both times and its file is written.
    // The new folder can therefore only affect appid 2.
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
        // Picks the expected exception: EJPEG for a body that arrived but is no picture,
        // TransportFailure for an answer that never came.
        bool jpegError;
    };
    const Case cases[] = {
        {"closed before answering", Reply::Raw("", Reply::Then::Close), false},
        {"html page", Reply::Http(200, "<html><body>hello</body></html>"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one fixture, so the operations of the case before must go, or they
        // would mix with this one's.
        window_.calls.clear();
        // The range asks for 1..4 although appid 2 fails; a run that went on would show 3 and 4
        // among the requests.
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
    // HTTP/1.1 writes the size of a chunk in hexadecimal, so 255 bytes would be announced as ff.
    size << std::hex << whole.size();
    // The first reply promises the full length and sends half of it. The second sends every byte
    // of the picture in one chunk but closes before the zero-sized chunk that ends a chunked body,
    // so even complete picture bytes do not count as a complete answer.
    const std::pair<const char*, std::string> cases[] = {
        {"short of its length",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n\r\n" + half},
        {"before the last chunk", test::Chunked("200 OK", size.str() + "\r\n" + whole + "\r\n")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        window_.calls.clear();
        // Stands in for a picture saved by an earlier run; its bytes must survive the failed
        // download of appid 2.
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

TEST_F(DownloadRangeTest, StopBeforeAFetchSendsNothingMore)
{
    Serve({{1, Reply::Http(200, AsString(kPicture))}});
    // The stop arrives with the success line of appid 1, after its file was saved and counted.
    // That line stays the last operation: no step, no further request and no closing line follow.
    window_.before = [this](const std::string& op) {
        if (op == "line Successful +1")
            window_.stopped = true;
    };
    Run(1, 5);
    EXPECT_EQ(RequestedAppids(), std::vector<int>{1});
    EXPECT_EQ(window_.Whats().back(), "line Successful +1");
    EXPECT_EQ(DownloadedCount, 1);
}

TEST_F(DownloadRangeTest, StopDuringAFetchWritesNothingAndLeavesTheCountAlone)
{
    Serve({{1, Reply::Http(200, AsString(kPicture))}, {2, Reply::Http(200, AsString(kPicture))}});
    // The server sees the request for appid 2 and still answers it with a picture. The stop has to
    // be noticed after the fetch, so that picture is neither shown, saved nor counted, and the
    // last operation is appid 1's step.
    onRequest_ = [this](int appid) {
        if (appid == 2)
            window_.stopped = true;  // answered, but the run was stopped meanwhile
    };
    Run(1, 5);
    EXPECT_EQ(RequestedAppids(), (std::vector<int>{1, 2}));
    EXPECT_EQ(window_.Whats().back(), "step");
    EXPECT_TRUE(fs::exists(PictureFile(1)));
    EXPECT_FALSE(fs::exists(PictureFile(2)));
    EXPECT_EQ(DownloadedCount, 1);
}

}  // namespace
}  // namespace orrindale
