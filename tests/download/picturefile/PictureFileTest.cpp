// The picture writer: exactly the bytes, through the name as the plain
// "create or empty, then write" would go, and never an earlier picture lost:
// not to a crash, a full disk, a folder out of inodes, nor a planted link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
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
#include "PrivateMounts.h"
#include "Process.h"
#include "RunAsUnprivilegedUser.h"

namespace orrindale {
namespace {

namespace fs = std::filesystem;
using test::JpegKind;
using test::MakeJpeg;

using test::Entries;
using test::InPrivateMounts;
using test::Loaded;
using test::MountsReport;
using test::ReadFile;
using test::RunAsUnprivilegedUser;
using test::TempFolder;
using test::UnprivilegedUser;
using test::UserIds;
using test::WriteFile;

// Both ways of keeping a new content aside until it is complete.
constexpr PictureTemporary kTemporaries[] = {PictureTemporary::Unnamed, PictureTemporary::Named};

// Sets only the way of keeping the new content aside and leaves the other options at their
// defaults, so the part of a temporary name that is drawn at random is fixed only by the one test
// that sets randomPart itself.
PictureWriteOptions Using(PictureTemporary temporary)
{
    PictureWriteOptions options;
    options.temporary = temporary;
    return options;
}

TEST(PictureFileWrite, PutsExactlyTheBytesAndReplacesALongerFile)
{
    const Bytes longer = MakeJpeg(460, 215, JpegKind::Progressive);
    const Bytes shorter = MakeJpeg(40, 20);
    // The second write has to shrink the file. Were the shorter picture not really shorter, a
    // writer that put its bytes over the old ones without cutting off the rest could still pass.
    ASSERT_LT(shorter.size(), longer.size());
    for (const PictureTemporary temporary : kTemporaries) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempFolder folder("orrindale-picture");
        const std::string path = folder.File("10.jpg");
        ASSERT_TRUE(WritePictureFile(path, longer, Using(temporary)));
        EXPECT_EQ(ReadFile(path), longer);
        ASSERT_TRUE(WritePictureFile(path, shorter, Using(temporary)));
        EXPECT_EQ(ReadFile(path), shorter);
        // The comparison is with the complete listing of the folder, so a draft left under
        // whatever name fails here, not just one of an expected form.
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"10.jpg"}) << "a temporary file was left";
    }
}

TEST(PictureFileWrite, EmptyPictureGivesAnEmptyFile)
{
    TempFolder folder("orrindale-picture");
    const std::string path = folder.File("7.jpg");
    // The file starts with real content, so a size of 0 afterwards proves that the old bytes were
    // dropped. With no file there at first, merely creating one would be enough to pass.
    WriteFile(path, MakeJpeg(16, 16));
    ASSERT_TRUE(HeaderPicture{}.Write(path));
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(PictureFileWrite, FailsWhenTheFileCannotBeMadeAndHarmsNothing)
{
    TempFolder folder("orrindale-picture");
    const HeaderPicture picture = Loaded(MakeJpeg(32, 32));

    // The folder "missing" does not exist, so there is no place for either the picture or its
    // draft. The empty listing that follows also requires that Write does not make the folder on
    // its own.
    EXPECT_FALSE(picture.Write(folder.File("missing/5.jpg")));
    EXPECT_TRUE(Entries(folder.Path()).empty());

    const fs::path taken = folder.Path() / "6.jpg";
    fs::create_directory(taken);
    // The file inside shows whether the folder at the picture's name was left alone: a writer that
    // cleared the name to make way for the picture would lose these three bytes, even if it put a
    // folder back.
    WriteFile(taken / "inside", {1, 2, 3});
    EXPECT_FALSE(picture.Write(taken.string()));
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_EQ(ReadFile(taken / "inside"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"6.jpg"}) << "a temporary file was left";
}

// ---- Write as the plain "create or empty, then write" would ----

struct stat StatOf(const fs::path& path)
{
    // lstat looks at the name itself, so for a link the result holds the link's own inode and
    // owner, not its target's. A failure throws, because the zeroed struct would otherwise pass
    // for a file of uid 0 and mode 0.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("lstat failed: " + path.string());
    return st;
}

// Gives path to user, with mode.
void Own(const fs::path& path, const UserIds& user, mode_t mode)
{
    // The owner is set before the mode because a change of owner can clear set-id bits, and
    // because a caller without root may lose the right to chmod once the file is another's. lchown
    // acts on a link itself but chmod on its target, so path should name a plain file or folder.
    if (::lchown(path.c_str(), user.uid, user.gid) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot hand over " + path.string());
}

TEST(PictureFileWrite, PermissionsOfFileAndFolderCountAsForThePlainWrite)
{
    const UserIds user = UnprivilegedUser();
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool folderOwned;  // by the unprivileged user, else by root
        mode_t folderMode;
        bool fileOwned;
        // Zero means that there is no file at all: hadFile below is derived from it, so a case
        // cannot ask for an existing file of mode 0000.
        mode_t fileMode;
        bool written;
    };
    // The first two cases pull in opposite directions. A folder of mode 0555 refuses a temporary
    // file, yet the writable file in it must still be written; a file of mode 0444 could be
    // replaced by a rename in its 0755 folder, yet must be refused, since opening it for writing
    // would be.
    std::vector<Case> cases = {
        {"writable file in a folder that takes no new file", true, 0555, true, 0644, true},
        {"read-only file in a writable folder", true, 0755, true, 0444, false},
        {"no file in a folder that takes no new file", true, 0555, false, 0, false},
    };
    // These cases need files that belong to somebody other than the writing user, and only root
    // can set that up.
    if (root) {
        cases.push_back({"another user's file in a writable folder", true, 0755, false, 0644, false});
        // The sticky bit lets the user add files to this folder but not rename one over root's
        // file, so a finished draft could not take the name. Mode 0666 still allows writing into
        // the file, which is how the picture has to arrive.
        cases.push_back({"another user's writable file in a sticky folder", false, 01777, false, 0666, true});
        // A new file could not be given the old one's owner: the file keeps
        // its owner and gets the new content.
        cases.push_back({"another user's writable file in the user's own folder", true, 0755, false, 0666, true});
    }

    const Bytes earlier = MakeJpeg(16, 16, JpegKind::Baseline, 3);
    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder top("orrindale-picture");  // mkdtemp's folder, open to the user below
        const fs::path folder = top.Path() / "pictures";
        fs::create_directory(folder);
        ::chmod(top.Path().c_str(), 0755);
        const fs::path path = folder / "10.jpg";
        const bool hadFile = c.fileMode != 0;
        // The file is made and handed over before the folder gets its final mode. In the other
        // order a test running without root could not create the file in a folder of mode 0555.
        if (hadFile) {
            WriteFile(path, earlier);
            Own(path, c.fileOwned ? user : UserIds{::geteuid(), ::getegid()}, c.fileMode);
        }
        Own(folder, c.folderOwned ? user : UserIds{::geteuid(), ::getegid()}, c.folderMode);
        // The inode number tells writing in place from replacing, since a renamed draft brings its
        // own. The 0 for a missing file is never compared, because the cases that expect success
        // all start with a file.
        const ino_t inode = hadFile ? StatOf(path).st_ino : 0;

        RunAsUnprivilegedUser([&] { EXPECT_EQ(picture.Write(path.string()), c.written); });

        ::chmod(folder.c_str(), 0755);
        // Success here must keep the inode, as in each of these cases something rules out a
        // replacement: the folder takes no new file, the sticky bit forbids the rename, or the new
        // file would belong to another owner.
        if (c.written) {
            EXPECT_EQ(ReadFile(path), picture.Data());
            EXPECT_EQ(StatOf(path).st_ino, inode) << "the file was not written in place";
        } else if (hadFile) {
            EXPECT_EQ(ReadFile(path), earlier);
            // The mode is checked after a refusal too, so that a writer which loosened a read-only
            // file of its own user to get its bytes in would be noticed.
            EXPECT_EQ(StatOf(path).st_mode & 07777, c.fileMode);
        }
        if (hadFile) {
            // Without root, the cases that run all have files of the test's own user, so the check
            // below then compares with the effective uid. With root, the owner is either the
            // unprivileged user or uid 0.
            const UserIds owner = c.fileOwned ? user : UserIds{0, 0};
            EXPECT_EQ(StatOf(path).st_uid, root ? owner.uid : ::geteuid()) << "the file changed owner";
        }
        EXPECT_EQ(Entries(folder), hadFile ? std::vector<std::string>{"10.jpg"} : std::vector<std::string>{})
            << "a temporary file was left";
    }
}

TEST(PictureFileWrite, AGroupTheUserIsNotInIsKeptByWritingThroughTheName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the user's file a group the user is not in";
    const UserIds user = UnprivilegedUser();
    TempFolder top("orrindale-picture");
    const fs::path folder = top.Path() / "pictures";
    fs::create_directory(folder);
    ::chmod(top.Path().c_str(), 0755);
    Own(folder, user, 0755);
    const fs::path path = folder / "10.jpg";
    WriteFile(path, MakeJpeg(16, 16));
    // The owner may replace this file, but may not give a new one group 0 without being a member
    // of it. Replacing would therefore change the group, and with mode 0664 also who may write the
    // file, so the test expects the same inode, group and mode afterwards.
    Own(path, UserIds{user.uid, 0}, 0664);
    const ino_t inode = StatOf(path).st_ino;

    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    RunAsUnprivilegedUser([&] { EXPECT_TRUE(picture.Write(path.string())); });
    // The expectation inside the lambda does not end the test by itself. Stopping here keeps a
    // failed write from being reported again as wrong bytes by the checks below.
    ASSERT_FALSE(HasFailure()) << "the picture was not written";
    const struct stat after = StatOf(path);
    EXPECT_EQ(ReadFile(path), picture.Data());
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(after.st_uid, user.uid);
    EXPECT_EQ(after.st_gid, 0u) << "the file changed group";
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"10.jpg"});
}

TEST(PictureFileWrite, ANameThatLeadsToNoRegularFileFailsAndStaysAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> make;  // makes "10.jpg" and what it leads to
        fs::file_type type;                                // of what "10.jpg" leads to, before and after
    };
    // Nobody reads from this pipe, so a writer that opened it write-only without O_NONBLOCK would
    // hang the test instead of failing.
    const auto fifo = [](const fs::path& at) {
        if (::mkfifo(at.c_str(), 0666) != 0)
            throw std::runtime_error("mkfifo failed");
    };
    const auto socketAt = [](const fs::path& at) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf cuts a path too long for sun_path and still ends it with a null. The socket
        // would then appear under a shorter name, and the type check made before the write would
        // stop the test.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        // bind has already made the name in the folder, and closing the descriptor does not remove
        // it. What stays is a socket file with nobody listening, which is all the case needs.
        if (!bound)
            throw std::runtime_error("cannot make a socket at " + at.string());
    };
    // The character device comes last: should the others fail, /dev/null is
    // never put at risk.
    const std::vector<Case> cases = {
        {"a FIFO", [&](const fs::path& f) { fifo(f / "10.jpg"); }, fs::file_type::fifo},
        {"a link to a FIFO",
         [&](const fs::path& f) {
             fifo(f / "pipe");
             // A relative target is resolved from the folder that holds the link, not from the
             // working directory, so the bare name "pipe" finds the FIFO made beside it.
             fs::create_symlink("pipe", f / "10.jpg");
         },
         fs::file_type::fifo},
        {"a folder", [](const fs::path& f) { fs::create_directory(f / "10.jpg"); }, fs::file_type::directory},
        {"a link to a folder",
         [](const fs::path& f) {
             fs::create_directory(f / "sub");
             fs::create_symlink("sub", f / "10.jpg");
         },
         fs::file_type::directory},
        {"a socket", [&](const fs::path& f) { socketAt(f / "10.jpg"); }, fs::file_type::socket},
        {"a link to a character device", [](const fs::path& f) { fs::create_symlink("/dev/null", f / "10.jpg"); },
         fs::file_type::character},
    };
    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    for (const PictureTemporary temporary : kTemporaries) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(static_cast<int>(temporary));
            TempFolder folder("orrindale-picture");
            c.make(folder.Path());
            const fs::path path = folder.Path() / "10.jpg";
            // fs::status follows links and so gives the type of what the name leads to, while
            // is_symlink looks at the name itself. Both are compared again after the write: the
            // first catches a replaced target, the second a link swapped for a file.
            ASSERT_EQ(fs::status(path).type(), c.type);
            const bool link = fs::is_symlink(path);
            const auto before = Entries(folder.Path());

            EXPECT_FALSE(WritePictureFile(path.string(), picture.Data(), Using(temporary)));
            EXPECT_EQ(fs::status(path).type(), c.type);
            EXPECT_EQ(fs::is_symlink(path), link);
            // The entries are compared with those from before the write, so a draft made before
            // the writer noticed what the name leads to must be gone again.
            EXPECT_EQ(Entries(folder.Path()), before) << "a file was left or removed";
        }
    }
    // When the tests run as root, a writer that followed the link and renamed a draft over its
    // target would turn the system's /dev/null into a regular file. This makes sure that the
    // device is still there after the last case.
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
}

TEST(PictureFileWrite, AFileWithFurtherHardLinksIsWrittenThroughItsName)
{
    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    for (const PictureTemporary temporary : kTemporaries) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempFolder folder("orrindale-picture");
        const fs::path path = folder.Path() / "10.jpg";
        const fs::path other = folder.Path() / "kept elsewhere.jpg";
        WriteFile(path, MakeJpeg(300, 200));
        // Two names now share one inode. A rename would move only "10.jpg" to the new file and
        // leave the other name with the old bytes, so the picture has to be written into the
        // shared file.
        fs::create_hard_link(path, other);
        const ino_t inode = StatOf(path).st_ino;

        ASSERT_TRUE(WritePictureFile(path.string(), picture.Data(), Using(temporary)));
        EXPECT_EQ(StatOf(path).st_ino, inode);
        // A link count of 2 on the same inode shows that the two names are still one file, and not
        // two files that happen to hold equal bytes.
        EXPECT_EQ(StatOf(path).st_nlink, 2u);
        EXPECT_EQ(ReadFile(path), picture.Data());
        EXPECT_EQ(ReadFile(other), picture.Data()) << "the other name kept the old bytes";
        EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"10.jpg", "kept elsewhere.jpg"}));
    }
}

TEST(PictureFileWrite, ALinkLeadsThePictureToItsTarget)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name, where it points ("@" = the folder)
        const char* target;                   // where the picture goes, in the folder; null when nowhere
        std::vector<std::string> storeAfter;  // what the folder "store" then holds
    };
    // In the chain, b.jpg lies in "store" and points to the bare name pic.jpg, so each step must
    // start from the folder of the link just read: 10.jpg, a.jpg, store/b.jpg, store/pic.jpg.
    // Resolving from the top folder would instead put a pic.jpg beside 10.jpg, which the listing
    // would show.
    const std::vector<Case> cases = {
        {"relative link into a subfolder", {{"10.jpg", "store/pic.jpg"}}, "store/pic.jpg", {"pic.jpg"}},
        {"absolute link", {{"10.jpg", "@/store/pic.jpg"}}, "store/pic.jpg", {"pic.jpg"}},
        {"chain of links",
         {{"10.jpg", "a.jpg"}, {"a.jpg", "store/b.jpg"}, {"store/b.jpg", "pic.jpg"}},
         "store/pic.jpg",
         {"b.jpg", "pic.jpg"}},
        {"dangling link: its target is made", {{"10.jpg", "store/new.jpg"}}, "store/new.jpg", {"new.jpg", "pic.jpg"}},
        {"dangling link into a missing folder", {{"10.jpg", "missing/new.jpg"}}, nullptr, {"pic.jpg"}},
        {"loop of links", {{"10.jpg", "a.jpg"}, {"a.jpg", "10.jpg"}}, nullptr, {"pic.jpg"}},
    };
    const Bytes earlier = MakeJpeg(16, 16, JpegKind::Baseline, 5);
    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("orrindale-picture");
        const fs::path store = folder.Path() / "store";
        fs::create_directory(store);
        WriteFile(store / "pic.jpg", earlier);
        // 0604 is a mode that a new file would hardly get by itself: the default 0666 under a
        // umask of 022 gives 0644. Finding 0604 afterwards means that it was carried over from the
        // replaced file.
        fs::permissions(store / "pic.jpg", static_cast<fs::perms>(0604));
        // A leading "@" is swapped for the folder's path, so "@/store/pic.jpg" becomes an absolute
        // target. The links may be made in whatever order, since a symbolic link can be created
        // before its target exists.
        for (const auto& [name, to] : c.links)
            fs::create_symlink(to[0] == '@' ? folder.Path().string() + to.substr(1) : to, folder.Path() / name);
        const auto before = Entries(folder.Path());

        // A null target means that the name leads nowhere a file could be made: into a folder that
        // does not exist, or round a loop. The write must then return false, and in the loop it
        // must do so without following the links forever.
        EXPECT_EQ(picture.Write(folder.File("10.jpg")), c.target != nullptr);
        for (const auto& [name, to] : c.links)
            EXPECT_TRUE(fs::is_symlink(folder.Path() / name)) << name << " is no longer a link";
        if (c.target) {
            EXPECT_EQ(ReadFile(folder.Path() / c.target), picture.Data());
        }
        // store/pic.jpg exists in all cases but is the destination in only some. In the others,
        // including the one that makes new.jpg beside it, its old bytes must be untouched.
        if (c.target && std::string(c.target) == "store/pic.jpg") {
            EXPECT_EQ(StatOf(store / "pic.jpg").st_mode & 07777, 0604u) << "the target's mode was lost";
        } else {
            EXPECT_EQ(ReadFile(store / "pic.jpg"), earlier);
        }
        // The listing was taken once the links were in place, and the picture belongs in "store"
        // or nowhere. Nothing may therefore be added beside the link, neither a draft nor the
        // picture itself.
        EXPECT_EQ(Entries(folder.Path()), before) << "a temporary file was left";
        EXPECT_EQ(Entries(store), c.storeAfter) << "a temporary file was left beside the target";
    }
}

TEST(PictureFileWrite, KeepsTheModeAndOwnerOfTheFileItReplaces)
{
    const UserIds user = UnprivilegedUser();
    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    std::vector<mode_t> modes = {0640u, 0666u, 0600u, 0755u};
    // An owner without root cannot open a file of mode 0444 for writing, so there the write would
    // rightly be refused. That is why this mode joins the list of expected successes only for
    // root.
    if (::geteuid() == 0)
        modes.push_back(0444u);  // which root writes as the plain write would
    for (const PictureTemporary temporary : kTemporaries)
        for (const mode_t mode : modes) {
            SCOPED_TRACE(mode);
            SCOPED_TRACE(static_cast<int>(temporary));
            TempFolder folder("orrindale-picture");
            const fs::path path = folder.Path() / "10.jpg";
            WriteFile(path, MakeJpeg(16, 16));
            Own(path, user, mode);  // another owner than the writer, when the tests run as root
            const ino_t inode = StatOf(path).st_ino;

            ASSERT_TRUE(WritePictureFile(path.string(), picture.Data(), Using(temporary)));
            const struct stat after = StatOf(path);
            EXPECT_EQ(ReadFile(path), picture.Data());
            // Here nothing stands in the way of a replacement, unlike in the tests that expect the
            // same inode, so a new one is required. The old file still exists while the draft is
            // made, so the two cannot share a number by chance.
            EXPECT_NE(after.st_ino, inode) << "not replaced through a temporary file";
            EXPECT_EQ(after.st_mode & 07777, mode);
            EXPECT_EQ(after.st_uid, user.uid);
            EXPECT_EQ(after.st_gid, user.gid);
            EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"10.jpg"}) << "a temporary file was left";
        }

    // A new file gets the default mode, less what the umask takes away.
    for (const PictureTemporary temporary : kTemporaries) {
        TempFolder folder("orrindale-picture");
        // The umask belongs to the whole process, so it is put back before the assertion, which
        // would leave the test early on a failure. The default 0666 less 027 gives 0640; a draft
        // created as 0600 and never widened would show up here.
        const mode_t saved = ::umask(027);
        const bool written = WritePictureFile(folder.File("11.jpg"), picture.Data(), Using(temporary));
        ::umask(saved);
        ASSERT_TRUE(written);
        EXPECT_EQ(StatOf(folder.Path() / "11.jpg").st_mode & 07777, 0640u);
    }
}

TEST(PictureFileWrite, FilesOfOtherNamesBesideThePictureAreNeverTouched)
{
    // Names a user (or another program) may well have given their own files,
    // a link among them; each write makes its temporary file afresh.
    const std::vector<std::string> others = {".10.jpg.part", "10.jpg.part", "10.jpg.tmp",
                                             "10.jpg~",      ".10.jpg.swp", "link.jpg"};
    const Bytes earlier = MakeJpeg(16, 16, JpegKind::Baseline, 6);
    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    for (const PictureTemporary temporary : kTemporaries) {
        for (const bool pictureExists : {true, false}) {
            SCOPED_TRACE(pictureExists ? "beside the picture" : "without the picture");
            SCOPED_TRACE(static_cast<int>(temporary));
            TempFolder folder("orrindale-picture");
            if (pictureExists)
                WriteFile(folder.Path() / "10.jpg", earlier);
            // This is what link.jpg points to. A writer that opened that name as its temporary
            // file would go through the link and overwrite these bytes, although the link itself
            // would look unchanged.
            WriteFile(folder.Path() / "victim", {1, 2, 3});
            // The last name is left out because it becomes the link. The first byte is the index,
            // so the files hold 0, 9, 9 and 1, 9, 9 and so on, and one moved over another would be
            // noticed.
            for (std::size_t i = 0; i + 1 < others.size(); ++i)
                WriteFile(folder.Path() / others[i], {static_cast<std::uint8_t>(i), 9, 9});
            fs::create_symlink("victim", folder.Path() / others.back());

            ASSERT_TRUE(WritePictureFile(folder.File("10.jpg"), picture.Data(), Using(temporary)));
            EXPECT_EQ(ReadFile(folder.Path() / "10.jpg"), picture.Data());
            for (std::size_t i = 0; i + 1 < others.size(); ++i)
                EXPECT_EQ(ReadFile(folder.Path() / others[i]), (Bytes{static_cast<std::uint8_t>(i), 9, 9}))
                    << others[i];
            EXPECT_TRUE(fs::is_symlink(folder.Path() / others.back()));
            EXPECT_EQ(ReadFile(folder.Path() / "victim"), (Bytes{1, 2, 3}));
            auto expected = others;
            expected.push_back("10.jpg");
            expected.push_back("victim");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Entries(folder.Path()), expected);
        }
    }
}

TEST(PictureFileWrite, ACrashInTheMiddleLeavesTheOldPicture)
{
    const HeaderPicture bigger = Loaded(MakeJpeg(460, 215, JpegKind::Progressive));
    // The child may write only 4096 bytes to a file, so the picture has to be longer than that or
    // the child would finish its write and never be killed.
    ASSERT_GT(bigger.Data().size(), 4096u);
    const Bytes earlier = MakeJpeg(16, 16, JpegKind::Baseline, 4);
    for (const PictureTemporary temporary : kTemporaries) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempFolder folder("orrindale-picture");
        const std::string path = folder.File("9.jpg");
        WriteFile(path, earlier);

        // The child dies of the file size limit in the middle of its write, as a
        // process killed there would.
        const test::ForkedRun run = test::RunForked([&](std::string&) {
            // The limit applies to the child alone, so both the soft and the hard value can be
            // lowered for good. The default signal action is restored because an ignored SIGXFSZ
            // is inherited over a fork, and the write would then fail with an error instead of
            // ending the process.
            rlimit small{4096, 4096};
            std::signal(SIGXFSZ, SIG_DFL);
            if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
                return 2;
            // Whichever value is returned, the assertion below fails, as it demands a death by
            // signal. The numbers only tell the ways apart: 2 when the limit could not be set, 1
            // when the write succeeded, 0 when it failed but the child lived on.
            return WritePictureFile(path, bigger.Data(), Using(temporary)) ? 1 : 0;
        });
        ASSERT_TRUE(!run.exited && run.signal == SIGXFSZ) << "the child did not die writing: " << run.How();
        EXPECT_EQ(ReadFile(path), earlier);

        // An unnamed temporary file goes with the process; a named one stays,
        // under a name that tells whose it is, and later writes leave it be.
        std::vector<std::string> left = Entries(folder.Path());
        left.erase(std::remove(left.begin(), left.end(), "9.jpg"), left.end());
        if (temporary == PictureTemporary::Unnamed) {
            EXPECT_TRUE(left.empty());
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_TRUE(IsPictureTemporaryName(left.front())) << left.front();
            // rfind with position 0 can only match at the start, so this is a test for a prefix: a
            // dot, the picture's name and another dot.
            EXPECT_EQ(left.front().rfind(".9.jpg.", 0), 0u) << left.front();
            // A write that crosses the limit stores the bytes up to it, and the next one, which
            // starts at the limit, raises the signal. The draft is thus cut at exactly 4096 bytes,
            // which also proves that the child died halfway and not before its first byte.
            EXPECT_EQ(fs::file_size(folder.Path() / left.front()), 4096u);
        }
        ASSERT_TRUE(WritePictureFile(path, bigger.Data(), Using(temporary)));
        EXPECT_EQ(ReadFile(path), bigger.Data());
        // The leftover stays in the expected listing: the second write has to succeed beside it
        // and neither reuse nor remove it, as it was changed only a moment ago.
        left.push_back("9.jpg");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(Entries(folder.Path()), left);
    }
}

TEST(PictureFileWrite, TemporaryNamesAreRecognisedAsThePrograms)
{
    // The accepted form is a dot, the picture's name, ".orrindale-" and ten characters. The
    // refused names each break one part of it: nine characters, capitals, no leading dot, another
    // ending, or no picture name at all.
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {".9.jpg.orrindale-a0b1c2d3e4", true},
        {".9.jpg.orrindale-a0b1c2d3e", false},
        {".9.jpg.orrindale-A0B1C2D3E4", false},
        {"9.jpg.orrindale-a0b1c2d3e4", false},
        {".9.jpg.part", false},
        {".orrindale-a0b1c2d3e4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPictureTemporaryName(c.name), c.ours) << c.name;
        // For a name that is not recognised the result is empty, so a caller can tell it from a
        // real picture name, which is never empty here.
        EXPECT_EQ(PictureOfTemporaryName(c.name), c.ours ? "9.jpg" : "") << c.name;
    }
}

// Writes picture to path under a file size limit of 4096 bytes, which makes a
// longer write fail after its first bytes, even for root.
bool WriteWithSmallFileLimit(const HeaderPicture& picture, const std::string& path,
                             PictureTemporary temporary = PictureTemporary::Unnamed)
{
    rlimit saved{};
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
        throw std::runtime_error("getrlimit failed");
    // With the signal ignored, a write past the limit returns EFBIG and the process lives on. The
    // writer's own cleanup after an error is thus exercised, where the crash test gives it no
    // chance to run.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered and the hard one is kept as it was, because a process without
    // root could not raise a lowered hard limit again afterwards.
    rlimit small = saved;
    small.rlim_cur = 4096;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0)
        throw std::runtime_error("setrlimit failed");
    const bool written = WritePictureFile(path, picture.Data(), Using(temporary));
    // The limit is lifted before the old handler returns. The other way round, a long write to a
    // file in between could end the whole test process.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    return written;
}

TEST(PictureFileWrite, AWriteThatFailsHalfwayLeavesNoPartialFile)
{
    const HeaderPicture bigger = Loaded(MakeJpeg(460, 215, JpegKind::Progressive));
    ASSERT_GT(bigger.Data().size(), 4096u);

    TempFolder folder("orrindale-picture");
    const std::string earlierPath = folder.File("9.jpg");
    const Bytes earlier = MakeJpeg(16, 16, JpegKind::Baseline, 4);
    WriteFile(earlierPath, earlier);
    EXPECT_FALSE(WriteWithSmallFileLimit(bigger, earlierPath));
    EXPECT_EQ(ReadFile(earlierPath), earlier) << "the earlier picture was damaged";

    EXPECT_FALSE(WriteWithSmallFileLimit(bigger, folder.File("11.jpg")));
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"9.jpg"}) << "a partial or temporary file was left";

    // A link leading nowhere: a file made at its end goes again.
    fs::create_symlink("made.jpg", folder.Path() / "12.jpg");
    // The link and 9.jpg must be the only entries after each round. As made.jpg did not exist
    // before the write, leaving even an empty file under that name would count as a change.
    for (const PictureTemporary temporary : kTemporaries) {
        SCOPED_TRACE(static_cast<int>(temporary));
        EXPECT_FALSE(WriteWithSmallFileLimit(bigger, folder.File("12.jpg"), temporary));
        EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"12.jpg", "9.jpg"})) << "a file was left";
    }
}

// ---- A folder out of inodes and short of blocks ----

Bytes Pattern(std::size_t size, int seed)
{
    // The bytes follow from the size and the seed alone, so a test can build the expected content
    // again instead of keeping it. With seed 1 they start 0, 4, 8, from 7, 38 and 69 shifted right
    // by three. Room added to a file but never filled reads as zeros and would not match.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(seed) * 7) >> 3);
    return bytes;
}

// Whatever runs out, an earlier picture is either wholly replaced or left as
// it was: in place only once the room for all of the new one is secured.
TEST(PictureFileWrite, AFolderOutOfInodesAndShortOfBlocksNeverCutsAnEarlierPicture)
{
    constexpr std::size_t kPage = 4096;
    constexpr int kPictures = 10;
    constexpr std::size_t kFreePages = 12;
    const std::size_t earlierSize = 10664;  // three pages
    const std::size_t newSize = 40000;      // ten pages: seven more than an earlier one has
    const std::size_t smallSize = 2000;

    std::string notRun;  // why a kind could not be tried; the other still is
    for (const PictureTemporary temporary : kTemporaries) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempFolder top("orrindale-picture");
        const fs::path disk = top.Path() / "disk";
        fs::create_directory(disk);
        const MountsReport report = InPrivateMounts([&]() -> std::string {
            // The folder and the earlier pictures take every inode.
            const std::size_t pages = kPictures * 3 + kFreePages;
            // The size is 10 * 3 + 12 = 42 pages. The 11 inodes are used up by the root folder of
            // the mount and the ten pictures, so no draft can be made, not even an unnamed one,
            // and writing in place is the only way left.
            const std::string options =
                "size=" + std::to_string(pages * kPage) + ",nr_inodes=" + std::to_string(kPictures + 1) + ",mode=0755";
            if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
                return std::string("cannot mount the small tmpfs: ") + std::strerror(errno);
            const auto path = [&](int appid) { return (disk / (std::to_string(appid) + ".jpg")).string(); };
            for (int appid = 1; appid <= kPictures; ++appid)
                WriteFile(path(appid), Pattern(earlierSize, appid));

            // Findings are gathered as text and returned, because the result of this lambda
            // reaches the test as the report's text. An empty string means that everything held.
            std::string wrong;
            int replaced = 0, kept = 0;
            for (int appid = 1; appid <= kPictures; ++appid) {
                const Bytes newer = Pattern(newSize, 100 + appid);
                // The return value decides which content is right: true requires all the new
                // bytes, false all the old ones. The content is regenerated from the picture's own
                // seed, so bytes that ended up in the wrong file are caught as well.
                const bool written = WritePictureFile(path(appid), newer, Using(temporary));
                const Bytes now = ReadFile(path(appid));
                if (now != (written ? newer : Pattern(earlierSize, appid)))
                    wrong += std::to_string(appid) + (written ? " written" : " failed") + " holds " +
                             std::to_string(now.size()) + " bytes of neither wholly; ";
                (written ? replaced : kept) += 1;
            }
            // Growing a picture takes seven pages. Of the twelve free ones the first growth leaves
            // five, too few for the next. If nothing was replaced or nothing was kept, the disk
            // did not run short midway and the loop above proved little.
            if (replaced == 0 || kept == 0)
                wrong += "expected the room to run out part of the way: " + std::to_string(replaced) + " replaced, " +
                         std::to_string(kept) + " kept; ";
            // With no room to grow, a smaller picture still fits where an earlier one was.
            const Bytes small = Pattern(smallSize, 7);
            // 2000 bytes need a single page, and the last picture holds at least three whether its
            // earlier write succeeded or not. No further block is needed, so a refusal here could
            // not be blamed on the full disk.
            if (!WritePictureFile(path(kPictures), small, Using(temporary)) || ReadFile(path(kPictures)) != small)
                wrong += "a smaller picture did not take an earlier one's place; ";
            // And no inode for a new one: nothing is made.
            if (WritePictureFile(path(kPictures + 1), small, Using(temporary)))
                wrong += "a new picture was written without an inode; ";
            std::vector<std::string> expected;
            for (int appid = 1; appid <= kPictures; ++appid)
                expected.push_back(std::to_string(appid) + ".jpg");
            // Names sort as text and not by number, with 10.jpg between 1.jpg and 2.jpg, so the
            // list built by counting up has to be sorted before it is compared with the folder's
            // entries.
            std::sort(expected.begin(), expected.end());
            if (Entries(disk) != expected)
                wrong += "a partial or temporary file was left or a picture removed; ";
            ::umount2(disk.c_str(), MNT_DETACH);
            return wrong;
        });
        if (report.skipped) {
            notRun = report.text;
            continue;
        }
        EXPECT_EQ(report.text, "");
    }
    if (!notRun.empty())
        GTEST_SKIP() << notRun;
}

// A file whose owner a new file cannot take is written in place; the draft
// made for it first gives its blocks back before the room is asked for, so
// that a disk with room for either, but not both, still takes the picture.
TEST(PictureFileWrite, TheDraftGivesItsRoomBackBeforeAWriteInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the picture an owner the writing user cannot give a new file";
    constexpr std::size_t kPage = 4096;
    const Bytes earlier = Pattern(10664, 1);  // three pages
    const Bytes newer = Pattern(40000, 2);    // ten pages: seven more
    for (const PictureTemporary temporary : kTemporaries) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempFolder top("orrindale-picture");
        ::chmod(top.Path().c_str(), 0755);
        const fs::path disk = top.Path() / "disk";
        fs::create_directory(disk);
        const MountsReport report = InPrivateMounts([&]() -> std::string {
            // Room for the earlier picture and the draft, or for the picture
            // grown in place, never for both at once.
            const std::string options = "size=" + std::to_string(15 * kPage) + ",mode=0755";
            if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
                return std::string("cannot mount the small tmpfs: ") + std::strerror(errno);
            const fs::path folder = disk / "pictures";
            fs::create_directory(folder);
            const fs::path path = folder / "10.jpg";
            WriteFile(path, earlier);
            Own(path, UserIds{0, 0}, 0666);
            // The folder belongs to the user so that a draft can be made in it, while the file
            // stays root's with mode 0666: open to writing, but with an owner the user cannot give
            // to a new file. Both are needed to get a draft first and a write in place after it.
            Own(folder, UnprivilegedUser(), 0755);
            const ino_t inode = StatOf(path).st_ino;
            // Mounting and giving files away need root, so this comes after them. The lambda does
            // not take root back, and what follows has to work with the user's rights.
            test::BecomeUnprivilegedUser();
            std::string wrong;
            if (!WritePictureFile(path.string(), newer, Using(temporary)))
                wrong += "not written; ";
            if (ReadFile(path) != newer || StatOf(path).st_ino != inode || StatOf(path).st_uid != 0)
                wrong += "the file does not hold the picture in place; ";
            if (Entries(folder) != std::vector<std::string>{"10.jpg"})
                wrong += "a temporary file was left; ";
            return wrong;
        });
        // A run that could not take place counts as a failure here, unlike in the test before,
        // which reports it as skipped: the test has already made sure that it runs as root.
        ASSERT_FALSE(report.skipped) << report.text;
        EXPECT_EQ(report.text, "");
    }
}

// ---- Links another user planted ----

// The kernel's own word on opening path through its link, as the plain write
// would: false when it refuses to follow the link (fs.protected_symlinks).
bool SystemFollows(const fs::path& path)
{
    // Opening for reading leaves the target as it is, and O_NONBLOCK keeps the call from waiting
    // should the link lead to a pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // Only EACCES counts as a refusal to follow. A link leading nowhere gives ENOENT once it has
    // been followed, so the answer is still true. The caller is root, whom ordinary file
    // permissions do not stop, so EACCES points to the link and not to its target.
    return errno != EACCES;
}

// In a sticky folder open to all, a link owned by another user is followed
// only where the system follows it for the plain write; where it does not
// (fs.protected_symlinks, on by default), "Fail" leaves everything as it
// was, and a link leading nowhere has nothing made at its end. Where the
// system follows such links, both go through them alike.
TEST(PictureFileWrite, ALinkInAStickyFolderIsFollowedOnlyAsTheSystemFollowsIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link another owner, and to be the user whom such links would harm";
    const UserIds other = UnprivilegedUser();
    struct Case {
        const char* name;
        bool othersLink;  // owned by the other user, else by root, who writes
        bool dangling;
    };
    // With the protection on, a link in such a folder is followed if it belongs to the process
    // following it or to the folder's owner. Root is both here, so root's own links are followed
    // and those of the other user are not.
    const Case cases[] = {
        {"another user's link to root's file", true, false},
        {"another user's link leading nowhere", true, true},
        {"root's own link to root's file", false, false},
        {"root's own link leading nowhere", false, true},
    };
    const Bytes victimBytes = MakeJpeg(16, 16, JpegKind::Baseline, 8);
    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    for (const PictureTemporary temporary : kTemporaries) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(static_cast<int>(temporary));
            TempFolder top("orrindale-picture");
            ::chmod(top.Path().c_str(), 0755);
            // This folder gets mode 01777 below, since the protection applies only where a folder
            // is both sticky and writable by everyone. The target lies in a separate, ordinary
            // folder, so a file made at the end of the link shows up in a listing of its own.
            const fs::path shared = top.Path() / "shared";
            const fs::path safe = top.Path() / "safe";
            fs::create_directory(shared);
            fs::create_directory(safe);
            ::chmod(shared.c_str(), 01777);
            const fs::path victim = safe / "victim";
            if (!c.dangling) {
                WriteFile(victim, victimBytes);
                ::chmod(victim.c_str(), 0644);
            }
            const fs::path link = shared / "700.jpg";
            fs::create_symlink(victim, link);
            if (c.othersLink && ::lchown(link.c_str(), other.uid, other.gid) != 0)
                FAIL() << "cannot give the link to uid " << other.uid;
            // A dangling link has no target to look at, and StatOf would throw. The 0 is not used
            // later, because the inode is compared only where a target existed.
            const ino_t inode = c.dangling ? 0 : StatOf(victim).st_ino;
            // The system is asked before the write, so the answer cannot depend on a target that
            // the write itself has just made.
            const bool follows = SystemFollows(link);

            const bool written = WritePictureFile(link.string(), picture.Data(), Using(temporary));
            // The expected result is not fixed per case but taken from the system, so the test
            // holds with the protection on or off. For root's own dangling link the open gives
            // ENOENT, follows is true, and the write must succeed by making the target.
            EXPECT_EQ(written, follows);
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(fs::read_symlink(link), victim);
            EXPECT_EQ(Entries(shared), std::vector<std::string>{"700.jpg"}) << "a temporary file was left";
            if (written) {
                EXPECT_EQ(ReadFile(victim), picture.Data());
                EXPECT_EQ(Entries(safe), std::vector<std::string>{"victim"});
            } else if (c.dangling) {
                EXPECT_TRUE(Entries(safe).empty()) << "a file was made at the end of a link the system does not follow";
            } else {
                EXPECT_EQ(ReadFile(victim), victimBytes);
                EXPECT_EQ(StatOf(victim).st_ino, inode);
                EXPECT_EQ(StatOf(victim).st_mode & 07777, 0644u);
                EXPECT_EQ(Entries(safe), std::vector<std::string>{"victim"});
            }
        }
    }
}

// ---- Temporary names ----

// A temporary name already there that is surely a leftover of ours (a crash
// between making and renaming it, settled as the removal of a run's
// leftovers requires) is removed and taken; the same name held by anything
// else, a draft still being written among them, is left alone and another
// tried.
TEST(PictureFileWrite, ALeftoverTemporaryOfOursIsRemovedWhenMet)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& at)> make;  // makes what holds the first name
        bool removed;
    };
    std::vector<Case> cases = {
        {"our leftover",
         [](const fs::path& at) {
             WriteFile(at, {1, 2, 3});
         },
         true},
        {"a link", [](const fs::path& at) { fs::create_symlink("10.jpg", at); }, false},
        {"a file with a second name",
         [](const fs::path& at) {
             WriteFile(at, {1, 2, 3});
             // The second name raises the file's link count to 2. A file that somebody has also
             // linked elsewhere is not surely a leftover, so both names have to stay.
             fs::create_hard_link(at, at.parent_path() / "kept.bin");
         },
         false},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's file",
                         [](const fs::path& at) {
                             WriteFile(at, {1, 2, 3});
                             Own(at, UnprivilegedUser(), 0644);
                         },
                         false});
    }
    struct Setting {
        PictureTemporary temporary;
        bool pictureExists;
        // This points into the vector of cases, or at the static case further down. The vector
        // must be complete before the first setting is stored, since adding to it later could move
        // its elements and leave the pointers dangling.
        const Case* c;
        std::unique_ptr<TempFolder> folder;
    };
    // The name is built as the writer would build it from the first random part handed out below,
    // ten times "a", so the first attempt is certain to meet whatever holds it.
    const std::string first = ".10.jpg.orrindale-aaaaaaaaaa";
    // The folders are prepared together so that one wait ages them all. As root there are four
    // cases in three combinations, and waiting 2.1 seconds for each of those twelve would take
    // about 25 seconds.
    std::vector<Setting> settings;
    for (const PictureTemporary temporary : kTemporaries)
        for (const bool pictureExists : {true, false}) {
            if (temporary == PictureTemporary::Unnamed && !pictureExists)
                continue;  // an unnamed draft takes a name only to replace a picture
            for (const Case& c : cases) {
                auto folder = std::make_unique<TempFolder>("orrindale-picture");
                if (pictureExists)
                    WriteFile(folder->Path() / "10.jpg", MakeJpeg(16, 16));
                c.make(folder->Path() / first);
                settings.push_back({temporary, pictureExists, &c, std::move(folder)});
            }
        }
    // Settled: changed last more than two seconds before the writes.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // A leftover of ours written just now: a draft of another instance, say.
    for (const PictureTemporary temporary : kTemporaries) {
        // The static keeps this case alive after its loop round, as the settings hold its address
        // until they are tried. Its file has the same bytes and owner as the leftover that gets
        // removed, so only its age can make the difference.
        static const Case fresh = {"our file, written just now",
                                   [](const fs::path& at) {
                                       WriteFile(at, {1, 2, 3});
                                   },
                                   false};
        auto folder = std::make_unique<TempFolder>("orrindale-picture");
        WriteFile(folder->Path() / "10.jpg", MakeJpeg(16, 16));
        fresh.make(folder->Path() / first);
        settings.push_back({temporary, true, &fresh, std::move(folder)});
    }

    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    for (const Setting& setting : settings) {
        const Case& c = *setting.c;
        const fs::path& at = setting.folder->Path();
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(setting.pictureExists ? "over a picture" : "a new picture");
        SCOPED_TRACE(static_cast<int>(setting.temporary));
        // The expected listing starts from what is there before the write and is then adjusted:
        // the picture is added if it is new, and the first name is taken out if it counts as a
        // leftover. The name drawn for the draft is not added, since the draft must not remain.
        auto expected = Entries(at);
        if (!setting.pictureExists)
            expected.push_back("10.jpg");
        if (c.removed)
            expected.erase(std::find(expected.begin(), expected.end(), first));
        std::sort(expected.begin(), expected.end());

        PictureWriteOptions options = Using(setting.temporary);
        const char* names[] = {"aaaaaaaaaa", "bbbbbbbbbb"};
        int drawn = 0;
        // The first call gives the name already taken, and later ones the second name, as min
        // holds the index at 1. The lambda refers to drawn and names, so both have to outlive the
        // write that uses these options.
        options.randomPart = [&] { return std::string(names[std::min(drawn++, 1)]); };
        ASSERT_TRUE(WritePictureFile((at / "10.jpg").string(), picture.Data(), options));
        EXPECT_EQ(ReadFile(at / "10.jpg"), picture.Data());
        EXPECT_EQ(Entries(at), expected);
        // One draw means that the leftover was removed and its name used at once. Two mean that
        // the first name was left alone and the second one was free. This tells the two paths
        // apart even where the picture itself comes out the same.
        EXPECT_EQ(drawn, c.removed ? 1 : 2) << "names drawn";
    }
}

}  // namespace
}  // namespace orrindale
