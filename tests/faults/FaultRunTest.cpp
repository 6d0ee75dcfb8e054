// The run against faults of the host and of the target folder: a Stop while
// the host keeps the run waiting, a reset in the middle of a picture, and
// folders that vanish, fill up, are read-only or hold a folder of the picture's
// name. A write fault costs the appid a "Fail" and the run goes on; an earlier
// good picture is never replaced by a broken one.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DownloadRange.h"
#include "JpegFixtures.h"
#include "RecordingWindow.h"
#include "ServedRange.h"
#include "LoopbackServer.h"
#include "Files.h"
#include "PrivateMounts.h"
#include "RunAsUnprivilegedUser.h"

namespace orrindale {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::RecordingWindow;
using Reply = LoopbackServer::Reply;
using Then = Reply::Then;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string AsString(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

using test::Entries;
using test::ReadText;
using test::TempFolder;
using test::WriteText;

const std::string kSmall = AsString(test::MakeJpeg(32, 16));
const std::string kEarlier = AsString(test::MakeJpeg(16, 16, test::JpegKind::Baseline, 7));
// A picture whose header reads, far bigger than the small disk below.
const std::string kBig = AsString(test::MakeJpeg(460, 215)) + std::string(100 * 1024, '\0');

// A small tmpfs mounted on a folder, in mounts of the process's own
// (WithTmpfs); Mounted() tells whether it worked.
class TmpfsMount {
public:
    TmpfsMount(const fs::path& at, const char* size, const char* more = "") : at_(at)
    {
        const std::string options = std::string("size=") + size + ",mode=0755" + more;
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~TmpfsMount()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return mounted_; }
    bool MakeReadOnly()
    {
        return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

// Limits the size of any file the process writes while it lives: the fallback
// for a full disk where mounting is not allowed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previousHandler_;
};

class FaultRunTest : public ::testing::Test, protected test::ServedRange {
protected:
    using ServedRange::Run;  // not ::testing::Test's

    void SetUp() override
    {
        folder_ = root_ / "pictures";
        fs::create_directory(folder_);
        window_.folder = folder_.string();
        DownloadedCount = 0;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    }

    // Runs body with a small tmpfs of the given size (and more options)
    // mounted on the folder: in a child with mounts of its own
    // (test::InPrivateMounts), so that the mount goes with the child, and
    // needs no root where the system gives a user namespace. The child is a
    // fork, so body starts the loopback server (Serve) itself; its
    // assertions print as they fail there. False, with why, when no such
    // child can be had.
    bool WithTmpfs(const char* size, const char* more, const std::function<void(TmpfsMount&)>& body, std::string& why)
    {
        const test::MountsReport report = test::InPrivateMounts([&]() -> std::string {
            TmpfsMount mount(folder_, size, more);
            if (!mount.Mounted())
                return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            body(mount);
            return ::testing::Test::HasFailure() ? "failed in the child with mounts of its own (see above)" : "";
        });
        why = report.text;
        if (report.skipped)
            return false;
        EXPECT_EQ(report.text, "");
        return true;
    }

    fs::path PictureFile(int appid) const { return folder_ / (std::to_string(appid) + ".jpg"); }

    void RunIntoAFullDisk(bool limitFileSize);
    void RunIntoAFolderThatTakesNothing();
    void RunIntoAFolderThatTakesNoNewFile();

    TempFolder temp_{"orrindale-fault"};
    const fs::path root_ = temp_.Path();
    fs::path folder_;
};

// ---- Stop while the host keeps the run waiting ----

TEST_F(FaultRunTest, StopEndsARunThatWaitsOnTheHostAndDropsItsConnection)
{
    const std::vector<std::pair<const char*, Reply>> cases = {
        {"host accepts and never answers", Reply::Raw("", Then::StallForever)},
        {"200 body stops for ever",
         Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + kSmall, Then::StallForever)},
    };
    for (const auto& [name, stall] : cases) {
        SCOPED_TRACE(name);
        window_.calls.clear();
        window_.stopped = false;
        DownloadedCount = 0;
        fs::remove(PictureFile(1));
        Serve({{1, Reply::Http(200, kSmall)}, {2, stall}});

        std::exception_ptr failure;
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            try {
                Run(1, 5);
            } catch (...) {
                failure = std::current_exception();
            }
            returned = true;
        });
        ASSERT_TRUE(server_->WaitForRequests(2));
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(returned.load()) << "the run did not wait for appid 2";

        // What Stop does: the window refuses the run's operations from now on,
        // and the request in flight is abandoned.
        // The host never lets go: the run's end is the stop's alone.
        window_.stopped = true;
        client_->Abort();
        worker.join();

        if (failure) {
            EXPECT_THROW(std::rethrow_exception(failure), RequestAborted) << "the run ended some other way";
        }
        EXPECT_EQ(window_.Lines(), (Lines{"Trying to download app 1 ...", "Successful +1"}));
        EXPECT_EQ(window_.Whats().back(), "step") << "nothing of appid 2 reached the window";
        EXPECT_EQ(DownloadedCount, 1);
        EXPECT_FALSE(fs::exists(PictureFile(2)));
        ASSERT_EQ(server_->Requests().size(), 2u);
        const auto deadline = Clock::now() + 5s;
        while (server_->Connections()[0].closed == Clock::time_point{} && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(server_->Connections()[0].closedByPeer) << "the client did not close the connection";

        // The next run starts afresh, on a new connection.
        window_.stopped = false;
        Run(3, 3);
        EXPECT_EQ(window_.Lines().back(), "Completed with 0 images downloaded");
        ASSERT_EQ(server_->Requests().size(), 3u);
        EXPECT_EQ(server_->Requests()[2].connection, 1);
    }
}

// ---- A reset in the middle of a picture ----

TEST_F(FaultRunTest, ResetInTheMiddleOfAPictureEndsTheRunAndKeepsTheEarlierOne)
{
    WriteText(PictureFile(2), kEarlier);
    Reply cut;
    cut.steps = {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBig.size()) + "\r\n\r\n" +
                           kBig.substr(0, kBig.size() / 2)},
                 {100ms, ""}};
    cut.then = Then::Reset;
    Serve({{1, Reply::Http(200, kSmall)}, {2, cut}, {3, Reply::Http(200, kSmall)}});

    EXPECT_THROW(Run(1, 3), TransportFailure);
    EXPECT_EQ(window_.Lines(), (Lines{"Trying to download app 1 ...", "Successful +1"}));
    EXPECT_EQ(ReadText(PictureFile(2)), kEarlier);
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"1.jpg", "2.jpg"}));
    EXPECT_EQ(server_->Requests().size(), 2u);
}

// ---- Write faults ----

TEST_F(FaultRunTest, FolderThatVanishesDuringTheRun)
{
    Serve({{1, Reply::Http(200, kSmall)},
           {2, Reply::Http(200, kSmall)},
           {3, Reply::Http(200, kSmall)},
           {4, Reply::Http(200, kSmall)}});
    const fs::path away = root_ / "moved-away";
    int shown = 0;
    window_.before = [&](const std::string& op) {
        if (op.rfind("show ", 0) == 0 && ++shown == 2)
            fs::rename(folder_, away);  // appid 2: gone before its picture is written
        if (op == "line Trying to download app 3 ...")
            fs::rename(folder_, away);  // appid 3: written, then gone before it is confirmed
        if (op == "line Fail")
            fs::rename(away, folder_);
    };
    Run(1, 4);
    EXPECT_EQ(window_.Lines(), (Lines{"Trying to download app 1 ...", "Successful +1", "Trying to download app 2 ...",
                                      "Fail", "Trying to download app 3 ...", "Fail", "Trying to download app 4 ...",
                                      "Successful +1", "Completed with 2 images downloaded"}));
    EXPECT_EQ(DownloadedCount, 2);
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"1.jpg", "3.jpg", "4.jpg"})) << "a temporary file was left";
}

// A disk that fills up: a tmpfs of 64 KiB or, where no mounts of its own
// can be had, a file size limit, which fails the same writes.
void FaultRunTest::RunIntoAFullDisk(bool limitFileSize)
{
    WriteText(PictureFile(2), kEarlier);
    Serve({{1, Reply::Http(200, kSmall)},
           {2, Reply::Http(200, kBig)},
           {3, Reply::Http(200, kSmall)},
           {4, Reply::Http(200, kBig)},
           {5, Reply::Http(200, kSmall)}});
    {
        std::optional<FileSizeLimit> limit;
        if (limitFileSize)
            limit.emplace(64 * 1024);
        Run(1, 5);
    }

    EXPECT_EQ(window_.Lines(),
              (Lines{"Trying to download app 1 ...", "Successful +1", "Trying to download app 2 ...", "Fail",
                     "Trying to download app 3 ...", "Successful +1", "Trying to download app 4 ...", "Fail",
                     "Trying to download app 5 ...", "Successful +1", "Completed with 3 images downloaded"}));
    EXPECT_EQ(ReadText(PictureFile(2)), kEarlier) << "the earlier picture was damaged";
    EXPECT_EQ(ReadText(PictureFile(5)), kSmall);
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg", "5.jpg"}))
        << "a partial or temporary file was left";
}

TEST_F(FaultRunTest, FullDiskLogsFailAndKeepsTheEarlierPicture)
{
    const auto onASmallDisk = [&](TmpfsMount&) { RunIntoAFullDisk(false); };
    std::string why;
    if (!WithTmpfs("64k", "", onASmallDisk, why))
        RunIntoAFullDisk(true);
}

TEST_F(FaultRunTest, FileNameTakenByAFolder)
{
    fs::create_directory(PictureFile(2));
    WriteText(PictureFile(2) / "inside", kEarlier);
    Serve({{1, Reply::Http(200, kSmall)}, {2, Reply::Http(200, kSmall)}, {3, Reply::Http(200, kSmall)}});
    Run(1, 3);
    EXPECT_EQ(window_.Lines(),
              (Lines{"Trying to download app 1 ...", "Successful +1", "Trying to download app 2 ...", "Fail",
                     "Trying to download app 3 ...", "Successful +1", "Completed with 2 images downloaded"}));
    EXPECT_TRUE(fs::is_directory(PictureFile(2)));
    EXPECT_EQ(ReadText(PictureFile(2) / "inside"), kEarlier);
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg"}));
}

// A folder that takes nothing: every picture fails, the earlier one stays.
void FaultRunTest::RunIntoAFolderThatTakesNothing()
{
    Serve({{1, Reply::Http(200, kSmall)}, {2, Reply::Http(200, kSmall)}, {3, Reply::Http(200, kSmall)}});
    Run(1, 3);
    EXPECT_EQ(window_.Lines(), (Lines{"Trying to download app 1 ...", "Fail", "Trying to download app 2 ...", "Fail",
                                      "Trying to download app 3 ...", "Fail", "Completed with 0 images downloaded"}));
    EXPECT_EQ(DownloadedCount, 0);
    EXPECT_EQ(ReadText(PictureFile(2)), kEarlier);
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{"2.jpg"});
}

// A folder where no new file can be made still takes a new picture over an
// earlier one that may be written, in place: the plain write would, too.
void FaultRunTest::RunIntoAFolderThatTakesNoNewFile()
{
    Serve({{1, Reply::Http(200, kSmall)}, {2, Reply::Http(200, kSmall)}, {3, Reply::Http(200, kSmall)}});
    Run(1, 3);
    EXPECT_EQ(window_.Lines(),
              (Lines{"Trying to download app 1 ...", "Fail", "Trying to download app 2 ...", "Successful +1",
                     "Trying to download app 3 ...", "Fail", "Completed with 1 images downloaded"}));
    EXPECT_EQ(ReadText(PictureFile(2)), kSmall);
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{"2.jpg"});
}

TEST_F(FaultRunTest, ReadOnlyMount)
{
    std::string why;
    const bool ran = WithTmpfs(
        "1m", "",
        [&](TmpfsMount& mount) {
            WriteText(PictureFile(2), kEarlier);
            ASSERT_TRUE(mount.MakeReadOnly());
            RunIntoAFolderThatTakesNothing();
        },
        why);
    if (!ran)
        GTEST_SKIP() << why;
}

// By its permission bits, for a user whom they bind (nobody, when the tests
// run as root): a read-only earlier picture in it is kept too.
TEST_F(FaultRunTest, ReadOnlyFolder)
{
    WriteText(PictureFile(2), kEarlier);
    test::HandToUnprivilegedUser(root_);
    fs::permissions(PictureFile(2), fs::perms::owner_read);
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    test::RunAsUnprivilegedUser([&] { RunIntoAFolderThatTakesNothing(); });
}

TEST_F(FaultRunTest, FolderOutOfInodesStillTakesAWritableEarlierPicture)
{
    std::string why;
    const bool ran = WithTmpfs(
        "1m", ",nr_inodes=2",
        [&](TmpfsMount&) {
            WriteText(PictureFile(2), kEarlier);  // the folder and this file use up the inodes
            RunIntoAFolderThatTakesNoNewFile();
        },
        why);
    if (!ran)
        GTEST_SKIP() << why;
}

// By its permission bits, for a user whom they bind (nobody, when the tests
// run as root).
TEST_F(FaultRunTest, FolderThatTakesNoNewFileStillTakesAWritableEarlierPicture)
{
    WriteText(PictureFile(2), kEarlier);
    test::HandToUnprivilegedUser(root_);
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    test::RunAsUnprivilegedUser([&] { RunIntoAFolderThatTakesNoNewFile(); });
}

}  // namespace
}  // namespace orrindale
