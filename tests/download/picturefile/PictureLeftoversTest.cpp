// The temporary files a crash of an earlier run left beside the pictures: a
// run removes those of each picture right before writing it, and only files
// that are surely such leftovers of this user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "HeaderPicture.h"
#include "HeaderPictures.h"
#include "JpegFixtures.h"
#include "PictureFile.h"
#include "PictureTemporary.h"

namespace orrindale {
namespace {

namespace fs = std::filesystem;
using test::Entries;
using test::Loaded;
using test::MakeJpeg;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

struct stat StatOf(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("lstat failed: " + path.string());
    return st;
}

// Waits until a folder listed now finds the files at paths settled: changed
// last two seconds or more before the listing, as no draft being written is.
void WaitUntilSettled(const std::vector<fs::path>& paths)
{
    std::time_t latest = 0;
    for (const fs::path& path : paths)
        latest = std::max(latest, StatOf(path).st_ctime);
    while (std::time(nullptr) < latest + 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::vector<std::string> Without(std::vector<std::string> names, const std::vector<std::string>& gone)
{
    for (const std::string& name : gone)
        names.erase(std::remove(names.begin(), names.end(), name), names.end());
    return names;
}

TEST(PictureLeftovers, OursGoWhenTheirPictureIsWrittenAndNothingElseEver)
{
    TempFolder folder("orrindale-leftovers");
    TempFolder other("orrindale-leftovers");
    const fs::path& at = folder.Path();
    const Bytes earlier = MakeJpeg(16, 16);
    WriteFile(at / "240.jpg", earlier);
    const Bytes stale = {1, 2, 3};

    // Ours, two for 240 and one for 241, and one in a second folder.
    const std::vector<std::string> ours240 = {".240.jpg.orrindale-aaaaaaaaaa", ".240.jpg.orrindale-bbbbbbbbbb"};
    const std::string ours241 = ".241.jpg.orrindale-aaaaaaaaaa";
    for (const std::string& name : ours240)
        WriteFile(at / name, stale);
    WriteFile(at / ours241, stale);
    WriteFile(other.Path() / ours240.front(), stale);
    // Left alone: a file with a second name, a link (to a file of ours with
    // a single name), and a draft that changes after the listing.
    const std::string twoNames = ".240.jpg.orrindale-twonames00";
    WriteFile(at / twoNames, stale);
    fs::create_hard_link(at / twoNames, at / "kept.bin");
    const std::string link = ".240.jpg.orrindale-link000000";
    WriteFile(at / "victim", stale);
    fs::create_symlink("victim", at / link);
    const std::string changing = ".240.jpg.orrindale-changing00";
    WriteFile(at / changing, stale);

    for (const std::string& name : {twoNames, link, changing})
        ASSERT_TRUE(IsPictureTemporaryName(name)) << name;

    WaitUntilSettled({at / ours240.front(), at / ours240.back(), at / ours241, other.Path() / ours240.front(),
                      at / twoNames, at / "victim", at / changing});
    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    PictureWriter writer;  // one run's
    const std::vector<std::string> before = Entries(at);

    // The run's first picture in the folder lists it; a picture without
    // leftovers finds nothing to remove.
    ASSERT_TRUE(writer.Write((at / "100.jpg").string(), picture.Data()));
    std::vector<std::string> expected = before;
    expected.push_back("100.jpg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(at), expected);

    // Another instance writing its draft now: the draft changes after the listing.
    fs::permissions(at / changing, fs::perms::owner_read, fs::perm_options::remove);

    ASSERT_TRUE(writer.Write((at / "240.jpg").string(), picture.Data()));
    EXPECT_EQ(ReadFile(at / "240.jpg"), picture.Data());
    expected = Without(expected, ours240);
    EXPECT_EQ(Entries(at), expected) << "only our settled leftovers of 240 go";
    EXPECT_EQ(ReadFile(at / "kept.bin"), stale);
    EXPECT_EQ(ReadFile(at / "victim"), stale);
    EXPECT_TRUE(fs::is_symlink(at / link));

    ASSERT_TRUE(writer.Write((at / "241.jpg").string(), picture.Data()));
    EXPECT_EQ(ReadFile(at / "241.jpg"), picture.Data());
    expected.push_back("241.jpg");
    expected = Without(expected, {ours241});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(at), expected);

    // The folder changes in the middle of the run: the new one is listed at
    // its first picture.
    EXPECT_EQ(Entries(other.Path()), std::vector<std::string>{ours240.front()});
    ASSERT_TRUE(writer.Write((other.Path() / "240.jpg").string(), picture.Data()));
    EXPECT_EQ(Entries(other.Path()), std::vector<std::string>{"240.jpg"});
    EXPECT_EQ(ReadFile(other.Path() / "240.jpg"), picture.Data());
}

TEST(PictureLeftovers, AnotherUsersFileIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a leftover another owner";
    TempFolder folder("orrindale-leftovers");
    const fs::path& at = folder.Path();
    const std::string theirs = ".240.jpg.orrindale-aaaaaaaaaa";
    WriteFile(at / theirs, {1, 2, 3});
    ASSERT_EQ(::lchown((at / theirs).c_str(), 65534, 65534), 0);
    WaitUntilSettled({at / theirs});

    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    PictureWriter writer;  // one run's
    ASSERT_TRUE(writer.Write((at / "240.jpg").string(), picture.Data()));
    EXPECT_EQ(ReadFile(at / "240.jpg"), picture.Data());
    EXPECT_EQ(Entries(at), (std::vector<std::string>{theirs, "240.jpg"}));
    EXPECT_EQ(ReadFile(at / theirs), (Bytes{1, 2, 3}));
}

// A process killed between linking a new picture's draft under the
// picture's name and removing the draft's own name left the picture with a
// second name of ours: that name goes, and the picture is replaced again as
// a picture with one name is. A name of ours that is another file's second
// name stays.
TEST(PictureLeftovers, OurDraftsNameBesideItsPictureGoes)
{
    TempFolder folder("orrindale-leftovers");
    const fs::path& at = folder.Path();
    const Bytes earlier = MakeJpeg(16, 16);
    const Bytes stale = {1, 2, 3};
    WriteFile(at / "240.jpg", earlier);
    const std::string secondName = ".240.jpg.orrindale-aaaaaaaaaa";
    fs::create_hard_link(at / "240.jpg", at / secondName);
    const std::string othersName = ".240.jpg.orrindale-bbbbbbbbbb";
    WriteFile(at / "kept.bin", stale);
    fs::create_hard_link(at / "kept.bin", at / othersName);
    WaitUntilSettled({at / "240.jpg", at / "kept.bin"});
    const ino_t inode = StatOf(at / "240.jpg").st_ino;

    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    PictureWriter writer;  // one run's
    ASSERT_TRUE(writer.Write((at / "240.jpg").string(), picture.Data()));
    EXPECT_EQ(ReadFile(at / "240.jpg"), picture.Data());
    EXPECT_EQ(Entries(at), (std::vector<std::string>{othersName, "240.jpg", "kept.bin"}));
    EXPECT_NE(StatOf(at / "240.jpg").st_ino, inode) << "written in place, as a picture with two names";
    EXPECT_EQ(StatOf(at / "240.jpg").st_nlink, 1u);
    EXPECT_EQ(ReadFile(at / othersName), stale);
}

// Through a link, the picture's drafts were made beside the link's target:
// their leftovers there go too.
TEST(PictureLeftovers, ThoseBesideALinksTargetGoToo)
{
    TempFolder folder("orrindale-leftovers");
    const fs::path& at = folder.Path();
    const fs::path store = at / "store";
    fs::create_directory(store);
    WriteFile(store / "pic.jpg", MakeJpeg(16, 16));
    fs::create_symlink("store/pic.jpg", at / "240.jpg");
    const std::string leftover = ".pic.jpg.orrindale-aaaaaaaaaa";
    WriteFile(store / leftover, {1, 2, 3});
    WaitUntilSettled({store / leftover});

    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    PictureWriter writer;  // one run's
    ASSERT_TRUE(writer.Write((at / "240.jpg").string(), picture.Data()));
    EXPECT_EQ(ReadFile(store / "pic.jpg"), picture.Data());
    EXPECT_TRUE(fs::is_symlink(at / "240.jpg"));
    EXPECT_EQ(Entries(store), std::vector<std::string>{"pic.jpg"}) << "the leftover beside the target stayed";
}

}  // namespace
}  // namespace orrindale
