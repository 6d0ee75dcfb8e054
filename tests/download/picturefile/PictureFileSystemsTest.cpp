// The picture writer on real file systems, each on a loop device of its own:
// a power cut after a run leaves every picture whole, old or new (XFS, and
// ext4 as mounted without its own guard for renames over files); a
// copy-on-write disk that fills never cuts a hard-linked picture whose blocks
// a reflinked copy shares (btrfs, XFS); and without /proc, as in some
// containers, an ordinary user's pictures are saved all the same.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"
#include "InjectedPictureCalls.h"
#include "PictureFile.h"
#include "PictureTemporary.h"
#include "PrivateMounts.h"
#include "Process.h"
#include "RequiredTools.h"
#include "UnprivilegedUser.h"

namespace orrindale {
namespace {

namespace fs = std::filesystem;
using test::Entries;
using test::InjectedPictureCalls;
using test::InPrivateMounts;
using test::MountsReport;
using test::PictureCall;
using test::PictureFault;
using test::ReadFile;
using test::RunToolOrThrow;
using test::Pattern;
using test::TempFolder;
using test::WriteFile;

// The file system's own shut-down without a log flush, which xfstests uses
// to stand for a power cut: XFS_IOC_GOINGDOWN with
// XFS_FSOP_GOING_FLAGS_NOLOGFLUSH, which ext4 takes under the same number.
constexpr unsigned long kGoingDown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kGoingDownNoLogFlush = 0x2;

// A file system on a loop device, as the table below makes it.
struct Disk {
    const char* name;
    const char* type;
    std::vector<std::string> mkfs;  // the image's path goes last
    std::string mountOptions;       // besides "loop"
    unsigned sizeMiB;               // of a sparse image: little of it is ever written
    const char* package;            // that brings mkfs
};

const Disk kXfs = {"XFS", "xfs", {"mkfs.xfs", "-q", "-f"}, "", 300, "xfsprogs"};
const Disk kExt4Writeback = {"ext4 data=writeback,noauto_da_alloc", "ext4", {"mkfs.ext4", "-q", "-F"},
                             "data=writeback,noauto_da_alloc",      32,     "e2fsprogs"};
const Disk kExt4 = {"ext4", "ext4", {"mkfs.ext4", "-q", "-F"}, "", 32, "e2fsprogs"};
const Disk kBtrfs = {"btrfs", "btrfs", {"mkfs.btrfs", "-q", "-f", "--mixed"}, "", 64, "btrfs-progs"};

// The file system of disk on a sparse image in folder, mounted at folder/"disk"
// in the mount namespace of the child that made it (InPrivateMounts): the
// mount and its loop device go when the child ends, however it ends.
class LoopDisk {
public:
    LoopDisk(const Disk& disk, const fs::path& folder) : disk_(disk), image_(folder / "image"), at_(folder / "disk")
    {
        fs::create_directory(at_);
        const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, off_t{disk.sizeMiB} << 20) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!sized)
            throw std::runtime_error("cannot make the image: " + std::string(std::strerror(errno)));
        std::vector<std::string> mkfs = disk.mkfs;
        mkfs.push_back(image_.string());
        RunToolOrThrow(mkfs);
        Mount();
    }
    ~LoopDisk() { ::umount2(at_.c_str(), MNT_DETACH); }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    const fs::path& At() const { return at_; }

    // Cuts the power, as far as the file system knows: what it had not
    // written to its log is lost. Then mounts it again, its log replayed.
    void PowerCutAndMountAgain()
    {
        CutThePower();
        MountAgain();
    }

    // The power cut alone: every later call on the file system fails, as
    // nothing reaches the disk any more. Files may still be open.
    void CutThePower()
    {
        const int fd = ::open(at_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::uint32_t flags = kGoingDownNoLogFlush;
        const bool down = fd >= 0 && ::ioctl(fd, kGoingDown, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!down)
            throw std::runtime_error("cannot shut the file system down: " + std::string(std::strerror(errno)));
    }

    // Mounts the file system again after a power cut, its log replayed.
    void MountAgain()
    {
        if (::umount2(at_.c_str(), 0) != 0)
            throw std::runtime_error("cannot unmount after the shut-down: " + std::string(std::strerror(errno)));
        Mount();
    }

private:
    void Mount()
    {
        const std::string options = disk_.mountOptions.empty() ? "loop" : "loop," + disk_.mountOptions;
        RunToolOrThrow({"mount", "-t", disk_.type, "-o", options, image_.string(), at_.string()});
    }

    const Disk& disk_;
    fs::path image_;
    fs::path at_;
};

// Checks shared by the tests: whether what runs them may attach loop devices.
bool MayMountLoopDevices(std::string& why)
{
    if (::geteuid() != 0) {
        why = "needs root, to attach loop devices and mount file systems on them";
        return false;
    }
    if (::access("/dev/loop-control", W_OK) != 0) {
        why = "needs loop devices (/dev/loop-control), which this system lacks";
        return false;
    }
    return true;
}

ino_t InodeOf(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("lstat failed: " + path.string());
    return st.st_ino;
}

// Writes bytes to path and has them on the disk.
void WriteDurably(const fs::path& path, const Bytes& bytes)
{
    WriteFile(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        throw std::runtime_error("cannot sync " + path.string());
}

void SyncFileSystem(const fs::path& at)
{
    const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        throw std::runtime_error("cannot sync the file system at " + at.string());
}

// Makes to a copy of from that shares its blocks (FICLONE); false, with errno
// set, where the file system cannot.
bool ReflinkCopy(const fs::path& from, const fs::path& to)
{
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int copy = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool cloned = source >= 0 && copy >= 0 && ::ioctl(copy, FICLONE, source) == 0;
    const int error = errno;
    if (source >= 0)
        ::close(source);
    if (copy >= 0)
        ::close(copy);
    if (!cloned && copy >= 0)
        ::unlink(to.c_str());
    errno = error;
    return cloned;
}

// What a picture holds, said for a report: its size and whose bytes.
std::string Describe(const Bytes& now, const Bytes& earlier, const Bytes& newer)
{
    return std::to_string(now.size()) + " bytes, " +
           (now == earlier ? "the old ones"
            : now == newer ? "the new ones"
                           : "neither wholly");
}

// ---- A power cut after a run ----

// A run replaces old pictures, some with a second name (written in place, on
// XFS some of them by a clone from a draft, their blocks shared with a copy);
// then anything that forces the file system's log (any fsync on it) makes the
// renames durable, and the power goes. Without the new bytes on the disk
// before their rename, XFS and ext4 without auto_da_alloc come back with empty
// pictures.
TEST(PictureFileSystems, APowerCutAfterARunLeavesEveryPictureWhole)
{
    std::string why;
    if (!MayMountLoopDevices(why))
        GTEST_SKIP() << why;
    constexpr int kPictures = 12;
    // Old pictures, some kept under a second name too; new ones larger and
    // smaller than the old.
    const auto old = [](int appid) { return Pattern(60000 + 1000 * appid, appid); };
    const auto newer = [](int appid) { return Pattern(appid % 2 ? 150000 : 20000, 100 + appid); };
    const auto linked = [](int appid) { return appid % 3 == 0; };
    const auto name = [](int appid) { return std::to_string(appid) + ".jpg"; };
    // A folder of pictures for each kind of draft, and one for their second names.
    const std::pair<PictureTemporary, std::string> kinds[] = {{PictureTemporary::Unnamed, "unnamed"},
                                                              {PictureTemporary::Named, "named"}};
    for (const Disk& disk : {kXfs, kExt4Writeback}) {
        SCOPED_TRACE(disk.name);
        ASSERT_TRUE(test::ToolInstalled(disk.mkfs.front(), disk.package));
        TempFolder top("orrindale-power-cut");
        const MountsReport report = InPrivateMounts([&]() -> std::string {
            LoopDisk loop(disk, top.Path());
            for (const auto& [temporary, folder] : kinds) {
                fs::create_directory(loop.At() / folder);
                fs::create_directory(loop.At() / (folder + "-backup"));
                for (int appid = 1; appid <= kPictures; ++appid) {
                    WriteDurably(loop.At() / folder / name(appid), old(appid));
                    if (linked(appid))
                        fs::create_hard_link(loop.At() / folder / name(appid),
                                             loop.At() / (folder + "-backup") / name(appid));
                    // Where the file system can, some share their blocks with
                    // a copy, so that the new bytes go in by a clone.
                    if (appid % 6 == 0 &&
                        !ReflinkCopy(loop.At() / folder / name(appid),
                                     loop.At() / (folder + "-backup") / ("copy of " + name(appid))) &&
                        errno != EOPNOTSUPP)
                        return "cannot make a reflinked copy: " + std::string(std::strerror(errno));
                }
            }
            SyncFileSystem(loop.At());

            std::string wrong;
            for (const auto& [temporary, folder] : kinds) {
                PictureWriteOptions options;
                options.temporary = temporary;
                for (int appid = 1; appid <= kPictures; ++appid)
                    if (!WritePictureFile((loop.At() / folder / name(appid)).string(), newer(appid), options))
                        wrong += folder + "/" + name(appid) + " was not written; ";
            }
            WriteDurably(loop.At() / "another file", {1, 2, 3});
            loop.PowerCutAndMountAgain();

            std::vector<std::string> expected;
            for (int appid = 1; appid <= kPictures; ++appid)
                expected.push_back(name(appid));
            std::sort(expected.begin(), expected.end());
            for (const auto& [temporary, folder] : kinds) {
                for (int appid = 1; appid <= kPictures; ++appid) {
                    std::vector<fs::path> names = {loop.At() / folder / name(appid)};
                    if (linked(appid))
                        names.push_back(loop.At() / (folder + "-backup") / name(appid));
                    for (const fs::path& path : names) {
                        const Bytes now = ReadFile(path);
                        if (now != old(appid) && now != newer(appid))
                            wrong += path.lexically_relative(loop.At()).string() + " holds " +
                                     Describe(now, old(appid), newer(appid)) + "; ";
                    }
                }
                if (Entries(loop.At() / folder) != expected)
                    wrong += "a temporary file was left or a picture removed in " + folder + "; ";
            }
            return wrong;
        });
        ASSERT_FALSE(report.skipped) << report.text;
        EXPECT_EQ(report.text, "");
    }
}

// ---- A copy-on-write disk that fills ----

// Old pictures kept under a second name (a backup of hard links, as cp -al
// and rsnapshot make) and sharing their blocks with a reflinked copy: writing
// over them takes new blocks. With room to spare every one is saved and all
// its names show it; on a disk that fills, every picture not saved keeps its
// old bytes under every name, and none is cut.
TEST(PictureFileSystems, ACopyOnWriteDiskThatFillsNeverCutsAHardLinkedPicture)
{
    std::string why;
    if (!MayMountLoopDevices(why))
        GTEST_SKIP() << why;
    constexpr int kPictures = 16;
    // Old pictures larger than the new ones take no room for the new bytes
    // beyond their end, which fallocate would ask for first; smaller ones do.
    constexpr std::size_t kNewSize = 200000;
    constexpr off_t kFiller = 1 << 20;
    constexpr int kFillersFreed = 2;  // room for about half of the new pictures
    for (const Disk& disk : {kBtrfs, kXfs}) {
        ASSERT_TRUE(test::ToolInstalled(disk.mkfs.front(), disk.package));
        for (const bool fills : {false, true}) {
            SCOPED_TRACE(disk.name);
            SCOPED_TRACE(fills ? "a disk that fills" : "room to spare");
            TempFolder top("orrindale-copy-on-write");
            const MountsReport report = InPrivateMounts([&]() -> std::string {
                LoopDisk loop(disk, top.Path());
                const fs::path pictures = loop.At() / "pictures";
                const fs::path backup = loop.At() / "backup";
                const fs::path copies = loop.At() / "copies";
                for (const fs::path& folder : {pictures, backup, copies})
                    fs::create_directory(folder);
                const auto name = [](int appid) { return std::to_string(appid) + ".jpg"; };
                const auto old = [](int appid) { return Pattern(appid % 2 ? 256 * 1024 : 100000, appid); };
                const auto newer = [](int appid) { return Pattern(kNewSize, 100 + appid); };
                for (int appid = 1; appid <= kPictures; ++appid) {
                    WriteDurably(pictures / name(appid), old(appid));
                    fs::create_hard_link(pictures / name(appid), backup / name(appid));
                    if (!ReflinkCopy(pictures / name(appid), copies / name(appid)))
                        return "cannot make a reflinked copy: " + std::string(std::strerror(errno));
                }
                if (fills) {
                    // Every block taken, then a few given back.
                    std::vector<fs::path> fillers;
                    for (;;) {
                        const fs::path filler = loop.At() / ("filler" + std::to_string(fillers.size()));
                        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                        const bool taken = fd >= 0 && ::fallocate(fd, 0, 0, kFiller) == 0;
                        ::close(fd);
                        if (!taken)
                            break;
                        fillers.push_back(filler);
                    }
                    for (int i = 0; i < kFillersFreed && !fillers.empty(); ++i) {
                        fs::remove(fillers.back());
                        fillers.pop_back();
                    }
                }
                SyncFileSystem(loop.At());

                std::string wrong;
                int saved = 0, kept = 0;
                for (int appid = 1; appid <= kPictures; ++appid) {
                    const fs::path path = pictures / name(appid);
                    const ino_t inode = InodeOf(path);
                    const bool written = PictureWriter().Write(path.string(), newer(appid));
                    (written ? saved : kept) += 1;
                    for (const fs::path& at : {path, backup / name(appid)}) {
                        const Bytes now = ReadFile(at);
                        if (now != (written ? newer(appid) : old(appid)))
                            wrong += at.lexically_relative(loop.At()).string() + (written ? " saved" : " failed") +
                                     " and holds " + Describe(now, old(appid), newer(appid)) + "; ";
                    }
                    if (InodeOf(path) != inode || fs::hard_link_count(path) != 2)
                        wrong += name(appid) + " is no longer the file with both names; ";
                    if (ReadFile(copies / name(appid)) != old(appid))
                        wrong += "the reflinked copy of " + name(appid) + " changed; ";
                }
                if (!fills && kept != 0)
                    wrong += std::to_string(kept) + " pictures not saved with room to spare; ";
                if (fills && (saved == 0 || kept == 0))
                    wrong += "expected the room to run out part of the way: " + std::to_string(saved) + " saved, " +
                             std::to_string(kept) + " kept; ";
                std::vector<std::string> expected;
                for (int appid = 1; appid <= kPictures; ++appid)
                    expected.push_back(name(appid));
                std::sort(expected.begin(), expected.end());
                if (Entries(pictures) != expected)
                    wrong += "a temporary file was left or a picture removed; ";
                return wrong;
            });
            ASSERT_FALSE(report.skipped) << report.text;
            EXPECT_EQ(report.text, "");
        }
    }
}

// ---- Faults in a write in place ----

// What is wrong with the answer written for the files at names, which held
// earlier and were to get newer: empty when it is true of every one.
std::string Untrue(bool written, const std::vector<fs::path>& names, const Bytes& earlier, const Bytes& newer)
{
    std::string wrong;
    for (const fs::path& name : names) {
        const Bytes now = ReadFile(name);
        if (now != (written ? newer : earlier))
            wrong += name.filename().string() + (written ? " written" : " failed") + " and holds " +
                     Describe(now, earlier, newer) + "; ";
    }
    return wrong;
}

PictureWriteOptions Through(const InjectedPictureCalls& calls)
{
    PictureWriteOptions options;
    options.calls = &calls;
    return options;
}

// On a copy-on-write disk, a picture with a second name gets the blocks of
// its draft by a clone; a step after the clone fails: the answer is true of
// both names, and the reflinked copy keeps its bytes.
TEST(PictureFileSystems, AFaultAfterACloneIsToldTruly)
{
    std::string why;
    if (!MayMountLoopDevices(why))
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        PictureCall kind;
        std::size_t newerSize;
    };
    const Case cases[] = {
        {"the truncate to a shorter picture fails", PictureCall::Truncate, 20000},
        {"the sync fails, a shorter picture", PictureCall::SyncData, 20000},
        {"the sync fails, a longer picture", PictureCall::SyncData, 150000},
        {"the close fails after a good sync", PictureCall::Close, 150000},
    };
    for (const Disk& disk : {kBtrfs, kXfs}) {
        SCOPED_TRACE(disk.name);
        ASSERT_TRUE(test::ToolInstalled(disk.mkfs.front(), disk.package));
        TempFolder top("orrindale-clone-faults");
        const MountsReport report = InPrivateMounts([&]() -> std::string {
            LoopDisk loop(disk, top.Path());
            std::string wrong;
            int appid = 0;
            for (const Case& c : cases) {
                ++appid;
                const std::string name = std::to_string(appid) + ".jpg";
                const fs::path path = loop.At() / name;
                const fs::path other = loop.At() / ("backup of " + name);
                const fs::path copy = loop.At() / ("copy of " + name);
                const Bytes earlier = Pattern(60000, appid);
                const Bytes newer = Pattern(c.newerSize, 100 + appid);
                WriteDurably(path, earlier);
                fs::create_hard_link(path, other);
                if (!ReflinkCopy(path, copy))
                    return "cannot make a reflinked copy: " + std::string(std::strerror(errno));
                PictureFault fault;
                fault.kind = c.kind;
                fault.inode = InodeOf(path);
                const InjectedPictureCalls calls(fault);
                const bool written = WritePictureFile(path.string(), newer, Through(calls));
                if (!calls.Fired())
                    wrong += std::string(c.name) + ": the write never came to that step; ";
                const std::string untrue = Untrue(written, {path, other}, earlier, newer);
                if (!untrue.empty())
                    wrong += std::string(c.name) + ": " + untrue;
                if (ReadFile(copy) != earlier)
                    wrong += std::string(c.name) + ": the reflinked copy changed; ";
            }
            return wrong;
        });
        ASSERT_FALSE(report.skipped) << report.text;
        EXPECT_EQ(report.text, "");
    }
}

// A write in place fails halfway, after its first bytes reached the disk (as
// the system's own writeback may take them there at any time): the old bytes
// it puts back are on the disk too before it says "failed", so that a power
// cut after it finds them under both names.
TEST(PictureFileSystems, APowerCutAfterAFailedWriteInPlaceFindsTheOldBytes)
{
    std::string why;
    if (!MayMountLoopDevices(why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(test::ToolInstalled(kExt4.mkfs.front(), kExt4.package));
    TempFolder top("orrindale-power-cut");
    const MountsReport report = InPrivateMounts([&]() -> std::string {
        LoopDisk loop(kExt4, top.Path());
        const fs::path path = loop.At() / "10.jpg";
        const fs::path other = loop.At() / "backup.jpg";
        const Bytes earlier = Pattern(60000, 1);
        const Bytes newer = Pattern(90000, 2);
        WriteDurably(path, earlier);
        fs::create_hard_link(path, other);
        SyncFileSystem(loop.At());
        PictureFault fault;
        fault.kind = PictureCall::Write;
        fault.inode = InodeOf(path);
        fault.partial = 40000;
        fault.then = [&] { SyncFileSystem(loop.At()); };
        const InjectedPictureCalls calls(fault);
        const bool written = WritePictureFile(path.string(), newer, Through(calls));
        if (written)
            return "written, though its write failed";
        loop.PowerCutAndMountAgain();
        return Untrue(written, {path, other}, earlier, newer);
    });
    ASSERT_FALSE(report.skipped) << report.text;
    EXPECT_EQ(report.text, "");
}

// What a write in place keeps through a power cut, as the writer states it:
// nothing holds the old bytes aside on the disk, so a cut in the middle of
// the write may leave some blocks new and the rest old, each byte the old or
// the new one at its place, under every name alike; a cut before its first
// byte, once the room for a longer picture was made, finds the old picture
// as it was, its length too.
TEST(PictureFileSystems, APowerCutInAWriteInPlaceLeavesOldAndNewBytesInTheirPlaces)
{
    std::string why;
    if (!MayMountLoopDevices(why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(test::ToolInstalled(kExt4.mkfs.front(), kExt4.package));
    struct Case {
        const char* name;
        std::size_t written;  // bytes written before the cut
    };
    const Case cases[] = {{"before the first byte", 0}, {"halfway through the write", 32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder top("orrindale-power-cut");
        const MountsReport report = InPrivateMounts([&]() -> std::string {
            LoopDisk loop(kExt4, top.Path());
            const fs::path path = loop.At() / "10.jpg";
            const fs::path other = loop.At() / "backup.jpg";
            const Bytes earlier = Pattern(60000, 1);
            const Bytes newer = Pattern(90000, 2);
            WriteDurably(path, earlier);
            fs::create_hard_link(path, other);
            SyncFileSystem(loop.At());
            PictureFault fault;
            fault.kind = PictureCall::Write;
            fault.inode = InodeOf(path);
            fault.partial = c.written;
            // What the write did reaches the disk, as writeback may take it
            // there at any time; then the power goes.
            fault.then = [&] {
                SyncFileSystem(loop.At());
                loop.CutThePower();
            };
            const InjectedPictureCalls calls(fault);
            (void)WritePictureFile(path.string(), newer, Through(calls));
            loop.MountAgain();
            const Bytes now = ReadFile(path);
            if (ReadFile(other) != now)
                return "the two names hold different bytes";
            if (c.written == 0)
                return now == earlier ? "" : "the picture came back with " + Describe(now, earlier, newer);
            std::size_t fromNewer = 0;
            for (std::size_t i = 0; i < now.size(); ++i) {
                const bool old = i < earlier.size() && now[i] == earlier[i];
                if (!old && (i >= newer.size() || now[i] != newer[i]))
                    return "byte " + std::to_string(i) + " of " + std::to_string(now.size()) +
                           " is neither the old nor the new one";
                fromNewer += !old;
            }
            if (fromNewer == 0)
                return "no new byte reached the disk before the cut: the cut did not fall in the write";
            return "";
        });
        ASSERT_FALSE(report.skipped) << report.text;
        EXPECT_EQ(report.text, "");
    }
}

// ---- Without /proc ----

// In a container or chroot without /proc, as an ordinary user: a file without
// a name cannot be named there (kernels before 6.10 refuse linkat's direct
// form without a capability), and /proc no longer tells where a link leads.
// New pictures, replaced ones and a link's target are saved all the same,
// with no temporary file left, each draft made once.
TEST(PictureFileWithoutProc, NewAndReplacedPicturesAndALinksTargetAreSaved)
{
    TempFolder top("orrindale-no-proc");
    const fs::path folder = top.Path() / "pictures";
    const fs::path store = top.Path() / "store";
    fs::create_directory(folder);
    fs::create_directory(store);
    WriteFile(folder / "11.jpg", Pattern(3000, 1));
    WriteFile(store / "pic.jpg", Pattern(3000, 2));
    fs::create_symlink("../store/pic.jpg", folder / "12.jpg");
    fs::create_symlink("../store/new.jpg", folder / "13.jpg");
    const fs::path crash = top.Path() / "crash";
    fs::create_directory(crash);
    WriteFile(crash / "14.jpg", Pattern(3000, 14));
    ::chmod((crash / "14.jpg").c_str(), 0600);
    ::chmod(top.Path().c_str(), 0755);
    test::HandToUnprivilegedUser(top.Path());
    const ino_t replacedInode = InodeOf(folder / "11.jpg");
    const ino_t targetInode = InodeOf(store / "pic.jpg");

    const MountsReport report = InPrivateMounts([&]() -> std::string {
        if (::mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") != 0)
            return "cannot hide /proc: " + std::string(std::strerror(errno));
        if (::access("/proc/self/fd", F_OK) == 0)
            return "/proc is still there";
        test::BecomeUnprivilegedUser();
        std::string wrong;
        const auto write = [&](const fs::path& path, const Bytes& bytes) {
            if (!PictureWriter().Write(path.string(), bytes))
                wrong += path.filename().string() + " was not written; ";
            else if (ReadFile(path) != bytes)
                wrong += path.filename().string() + " does not hold the picture; ";
        };
        write(folder / "10.jpg", Pattern(5000, 10));
        write(folder / "11.jpg", Pattern(5000, 11));
        write(folder / "12.jpg", Pattern(5000, 12));
        write(folder / "13.jpg", Pattern(5000, 13));

        // The draft for a picture that exists has its name and mode from the
        // start (never a wider one): a process killed writing it leaves it so.
        const fs::path old = crash / "14.jpg";
        ::umask(022);  // which would let a draft made before the look show as 0644
        const test::ForkedRun writer = test::RunForked([&](std::string&) {
            const rlimit small{4096, 4096};
            std::signal(SIGXFSZ, SIG_DFL);
            if (::setrlimit(RLIMIT_FSIZE, &small) == 0)
                (void)PictureWriter().Write(old.string(), Pattern(10000, 14));
            return 0;
        });
        if (writer.exited)
            return wrong + "the writer did not die writing; ";
        const std::vector<std::string> left = Entries(crash);
        if (left.size() != 2 || ReadFile(old) != Pattern(3000, 14))
            return wrong + "expected the old picture and the draft of the new one; ";
        const fs::path draft = crash / left.front();
        if (!IsPictureTemporaryName(left.front()) || fs::file_size(draft) != 4096)
            return wrong + "the draft is not " + left.front() + " of 4096 bytes; ";
        struct stat st {};
        if (::lstat(draft.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600) {
            char mode[16];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            wrong += "the draft was made with mode " + std::string(mode) + ", not 0600; ";
        }
        return wrong;
    });
    if (report.skipped)
        GTEST_SKIP() << report.text;
    EXPECT_EQ(report.text, "");
    EXPECT_EQ(ReadFile(store / "pic.jpg"), Pattern(5000, 12));
    EXPECT_EQ(ReadFile(store / "new.jpg"), Pattern(5000, 13));
    EXPECT_TRUE(fs::is_symlink(folder / "12.jpg"));
    EXPECT_TRUE(fs::is_symlink(folder / "13.jpg"));
    EXPECT_NE(InodeOf(folder / "11.jpg"), replacedInode) << "not replaced through a draft";
    EXPECT_NE(InodeOf(store / "pic.jpg"), targetInode) << "the link's target was written in place, not replaced";
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"10.jpg", "11.jpg", "12.jpg", "13.jpg"}))
        << "a temporary file was left";
    EXPECT_EQ(Entries(store), (std::vector<std::string>{"new.jpg", "pic.jpg"})) << "a temporary file was left";
}

}  // namespace
}  // namespace orrindale
