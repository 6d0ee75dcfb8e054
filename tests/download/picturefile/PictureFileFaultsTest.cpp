// The picture writer's answer is always true of the file: written means the
// whole new picture is there, failed means the earlier bytes are, under every
// name, whatever system call fails and wherever the process is stopped. The
// faults no file system gives on cue are put in through the writer's system
// calls (InjectedPictureCalls.h).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "InjectedPictureCalls.h"
#include "PictureFile.h"
#include "PictureTemporary.h"
#include "Process.h"
#include "RunAsUnprivilegedUser.h"

namespace orrindale {
namespace {

namespace fs = std::filesystem;
using test::Entries;
using test::InjectedPictureCalls;
using test::PictureCall;
using test::PictureFault;
using test::ReadFile;
using test::Pattern;
using test::TempFolder;
using test::WriteFile;

constexpr PictureTemporary kTemporaries[] = {PictureTemporary::Unnamed, PictureTemporary::Named};

struct stat StatOf(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("lstat failed: " + path.string());
    return st;
}

// What is wrong with the answer written for the files at names, which held
// earlier and were to get newer: empty when it is true of every one.
std::string Untrue(bool written, const std::vector<fs::path>& names, const Bytes& earlier, const Bytes& newer)
{
    std::string wrong;
    for (const fs::path& name : names) {
        const Bytes now = ReadFile(name);
        if (now != (written ? newer : earlier))
            wrong += name.filename().string() + (written ? " written" : " failed") + " but holds " +
                     std::to_string(now.size()) + " bytes of " +
                     (now == earlier ? "the old picture"
                      : now == newer ? "the new picture"
                                     : "neither wholly") +
                     "; ";
    }
    return wrong;
}

PictureWriteOptions Through(const InjectedPictureCalls& calls, PictureTemporary temporary = PictureTemporary::Unnamed)
{
    PictureWriteOptions options;
    options.temporary = temporary;
    options.calls = &calls;
    return options;
}

// A picture with a second name is written in place; each step that can fail
// there fails once, before or after the bytes changed.
TEST(PictureFileFaults, AWriteInPlaceAnswersTrulyWhicheverStepFails)
{
    struct Case {
        const char* name;
        PictureCall kind;
        std::size_t earlierSize;
        std::size_t newerSize;
        std::size_t partial;  // of a write that fails
    };
    const Case cases[] = {
        {"the close fails after a good sync", PictureCall::Close, 3000, 5000, 0},
        {"the sync fails", PictureCall::SyncData, 3000, 5000, 0},
        {"the sync fails, a shorter picture", PictureCall::SyncData, 5000, 3000, 0},
        {"the truncate to a shorter picture fails", PictureCall::Truncate, 5000, 3000, 0},
        {"the write fails halfway", PictureCall::Write, 3000, 5000, 2500},
        {"the write fails halfway over a file larger than 64 MiB", PictureCall::Write, (64u << 20) + 4096, 5000, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("orrindale-picture-faults");
        const fs::path path = folder.Path() / "10.jpg";
        const fs::path other = folder.Path() / "backup.jpg";
        const Bytes earlier = Pattern(c.earlierSize, 1);
        const Bytes newer = Pattern(c.newerSize, 2);
        WriteFile(path, earlier);
        fs::create_hard_link(path, other);
        const ino_t inode = StatOf(path).st_ino;

        PictureFault fault;
        fault.kind = c.kind;
        fault.inode = inode;
        fault.partial = c.partial;
        const InjectedPictureCalls calls(fault);
        const bool written = WritePictureFile(path.string(), newer, Through(calls));
        EXPECT_TRUE(calls.Fired()) << "the write never came to the step that fails";
        EXPECT_EQ(Untrue(written, {path, other}, earlier, newer), "");
        EXPECT_EQ(StatOf(path).st_ino, inode);
        EXPECT_EQ(StatOf(path).st_nlink, 2u);
        EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"10.jpg", "backup.jpg"}));
    }
}

// A file the user may write but not read cannot have its bytes put back
// should the write in place fail halfway: it is written only where they
// need not be.
TEST(PictureFileFaults, AFileTheUserMayOnlyWriteIsNeverLeftHalfWritten)
{
    TempFolder top("orrindale-picture-faults");
    ::chmod(top.Path().c_str(), 0755);
    const fs::path folder = top.Path() / "pictures";
    fs::create_directory(folder);
    const fs::path path = folder / "10.jpg";
    const fs::path other = folder / "backup.jpg";
    const Bytes earlier = Pattern(3000, 1);
    const Bytes newer = Pattern(5000, 2);
    WriteFile(path, earlier);
    fs::create_hard_link(path, other);
    test::HandToUnprivilegedUser(folder);
    ::chmod(path.c_str(), 0200);

    test::RunAsUnprivilegedUser([&] {
        PictureFault fault;
        fault.kind = PictureCall::Write;
        fault.inode = StatOf(path).st_ino;
        fault.partial = 2500;
        const InjectedPictureCalls calls(fault);
        const bool written = WritePictureFile(path.string(), newer, Through(calls));
        ::chmod(path.c_str(), 0600);
        EXPECT_EQ(Untrue(written, {path, other}, earlier, newer), "");
    });
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"10.jpg", "backup.jpg"}));
}

// A new picture's close fails: the name it was to have stays free.
TEST(PictureFileFaults, ANewPictureWhoseCloseFailsGetsNoName)
{
    for (const PictureTemporary temporary : kTemporaries) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempFolder folder("orrindale-picture-faults");
        const fs::path path = folder.Path() / "10.jpg";
        PictureFault fault;
        fault.kind = PictureCall::Close;
        const InjectedPictureCalls calls(fault);
        const bool written = WritePictureFile(path.string(), Pattern(5000, 2), Through(calls, temporary));
        EXPECT_TRUE(calls.Fired());
        EXPECT_FALSE(written);
        EXPECT_TRUE(Entries(folder.Path()).empty()) << "the picture, or a draft, was left";
    }
}

// The process is killed right after a new picture got its name (the program
// ending while a run writes, say): the picture has that one name, and no
// draft is left beside it under a second.
TEST(PictureFileFaults, AProcessKilledAsANewPictureGetsItsNameLeavesItOneName)
{
    for (const PictureTemporary temporary : kTemporaries) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempFolder folder("orrindale-picture-faults");
        const fs::path path = folder.Path() / "10.jpg";
        const Bytes newer = Pattern(5000, 2);
        const test::ForkedRun run = test::RunForked([&](std::string&) {
            PictureFault none;
            none.nth = 1 << 30;  // no fault of its own
            InjectedPictureCalls calls(none);
            calls.afterNaming = [&](const std::string& to) {
                if (to == path.string())
                    std::raise(SIGKILL);
            };
            return WritePictureFile(path.string(), newer, Through(calls, temporary)) ? 0 : 1;
        });
        EXPECT_FALSE(run.exited) << "the picture never got its name: " << run.How();
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"10.jpg"}) << "a draft was left";
        EXPECT_EQ(ReadFile(path), newer);
        EXPECT_EQ(StatOf(path).st_nlink, 1u) << "the picture has a second name";
    }
}

// Where no rename can take the name without replacing what has it, a new
// picture gets it by a hard link, and a process killed right then leaves
// the draft's name beside it: the next run's writer removes that name and
// replaces the picture as one with a single name.
TEST(PictureFileFaults, ADraftsNameAKilledProcessLeftBesideItsPictureGoesAtTheNextRun)
{
    TempFolder folder("orrindale-picture-faults");
    const fs::path path = folder.Path() / "10.jpg";
    const Bytes first = Pattern(5000, 2);
    const test::ForkedRun run = test::RunForked([&](std::string&) {
        PictureFault none;
        none.nth = 1 << 30;  // no fault of its own
        InjectedPictureCalls calls(none);
        calls.renameAlwaysReplaces = true;
        calls.afterNaming = [&](const std::string& to) {
            if (to == path.string())
                std::raise(SIGKILL);
        };
        return WritePictureFile(path.string(), first, Through(calls, PictureTemporary::Named)) ? 0 : 1;
    });
    ASSERT_FALSE(run.exited) << "the picture never got its name: " << run.How();
    ASSERT_EQ(Entries(folder.Path()).size(), 2u) << "expected the picture and its draft's name";
    ASSERT_EQ(StatOf(path).st_nlink, 2u);
    const ino_t inode = StatOf(path).st_ino;
    // Settled, as no draft being written is.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    PictureWriteOptions options;
    options.temporary = PictureTemporary::Named;
    const Bytes second = Pattern(6000, 3);
    ASSERT_TRUE(PictureWriter(options).Write(path.string(), second));
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"10.jpg"});
    EXPECT_EQ(ReadFile(path), second);
    EXPECT_EQ(StatOf(path).st_nlink, 1u);
    EXPECT_NE(StatOf(path).st_ino, inode) << "written in place, as a picture with two names";
}

}  // namespace
}  // namespace orrindale
