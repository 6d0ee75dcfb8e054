/*
 * Checks what happens to a picture's bytes once they have arrived: loading them, writing them to a
 * file and decoding them to RGB. Load reads the header, keeps the bytes and throws EJPEG when
 * there is no readable header, while DecodeJpeg answers bad data with an empty or black picture.
 * The write tests hold the result against a plain "create or empty, then write": mode, owner,
 * links and permissions must come out the same, yet a write that fails or is killed must leave the
 * old content. Many of them run once for each kind of temporary file and list the folder
 * afterwards to catch leftovers. Tests that depend on permissions write from a child process with
 * fewer rights when started as root.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "Files.h"
#include "HeaderPicture.h"
#include "HeaderPictures.h"
#include "JpegDecode.h"
#include "JpegFixtures.h"
#include "PictureFile.h"

namespace orrindale {
namespace {

namespace fs = std::filesystem;
using test::JpegKind;
using test::MakeJpeg;

using test::Entries;
using test::Loaded;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Where the first `first second` byte pair starts (a marker, outside entropy data).
std::size_t FindMarker(const Bytes& jpeg, std::uint8_t marker, int occurrence = 1)
{
    // The counter is decremented only on a match, because && stops early: for occurrence 2 the
    // first match brings it to 1 and the scan goes on, the second brings it to 0 and returns.
    // Writing the bound as at + 1 also copes with an empty body.
    for (std::size_t at = 0; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == marker && --occurrence == 0)
            return at;
    // Throws instead of returning a special offset, so callers can index from the result without a
    // check.
    throw std::runtime_error("marker not found");
}

// ---- Load ----

TEST(HeaderPictureLoad, KeepsTheBytesAndReadsTheHeader)
{
    struct Case {
        const char* name;
        Bytes body;
        int width, height;
        bool grayscale, progressive;
    };
    const Bytes baseline = MakeJpeg(460, 215);
    // The last case shows that Load asks for no more than the header: a body without its image
    // data still loads and reports its full size.
    const std::vector<Case> cases = {
        {"baseline", baseline, 460, 215, false, false},
        {"progressive", MakeJpeg(120, 45, JpegKind::Progressive), 120, 45, false, true},
        {"grayscale", MakeJpeg(33, 17, JpegKind::Grayscale), 33, 17, true, false},
        {"cmyk", MakeJpeg(40, 30, JpegKind::Cmyk), 40, 30, false, false},
        {"cut short after the header", test::TruncatedAfterHeader(baseline), 460, 215, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = c.body;
        // Taken before the move. If the picture's data later sits at the same address, Load took
        // over the buffer itself; a copy would have equal bytes at another address.
        const std::uint8_t* bytes = body.data();
        HeaderPicture picture;
        picture.Load(std::move(body));
        EXPECT_EQ(picture.Data(), c.body);
        EXPECT_EQ(picture.Data().data(), bytes) << "the body was copied";
        EXPECT_FALSE(picture.Empty());
        EXPECT_EQ(picture.Width(), c.width);
        EXPECT_EQ(picture.Height(), c.height);
        EXPECT_EQ(picture.Grayscale(), c.grayscale);
        EXPECT_EQ(picture.Progressive(), c.progressive);
    }
}

TEST(HeaderPictureLoad, EmptyBodyReplacesThePictureWithAnEmptyOne)
{
    // Starts from a progressive picture with a size, so a field that the empty body failed to
    // clear would show.
    HeaderPicture picture = Loaded(MakeJpeg(16, 16, JpegKind::Progressive));
    picture.Load({});
    EXPECT_TRUE(picture.Empty());
    EXPECT_TRUE(picture.Data().empty());
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
    EXPECT_FALSE(picture.Progressive());
}

TEST(HeaderPictureLoad, BodiesWithoutAReadableHeaderFailAndLeaveThePicture)
{
    struct Case {
        const char* name;
        Bytes body;
        int code;
    };
    const Bytes baseline = MakeJpeg(64, 32);
    // Offset of the baseline frame header (0xFF 0xC0). Cutting 6 bytes after it keeps the marker,
    // the length, the precision and the first of the two height bytes.
    const auto frame = static_cast<std::ptrdiff_t>(FindMarker(baseline, 0xC0));
    // The codes fall into three groups: data that does not begin with 0xFF 0xD8 gives JERR_NO_SOI,
    // a JPEG start that never reaches a frame gives JERR_NO_IMAGE, and a frame header that breaks
    // off gives JERR_BAD_LENGTH.
    const std::vector<Case> cases = {
        {"tables only", test::MakeTablesOnlyJpeg(), JERR_NO_IMAGE},
        {"html page", test::HtmlPage(), JERR_NO_SOI},
        {"png", test::PngSignature(), JERR_NO_SOI},
        {"random bytes", {0x3A, 0x91, 0x07, 0xC4, 0x5E, 0xFF, 0x12}, JERR_NO_SOI},
        {"lone start marker", {0xFF, 0xD8}, JERR_NO_IMAGE},
        {"start marker then noise", {0xFF, 0xD8, 0x12, 0x34, 0x56}, JERR_NO_IMAGE},
        {"cut inside the quantisation table", Bytes(baseline.begin(), baseline.begin() + 30), JERR_NO_IMAGE},
        {"cut inside the frame header", Bytes(baseline.begin(), baseline.begin() + frame + 6), JERR_BAD_LENGTH},
    };
    // Small and grayscale, unlike the bodies tried below, so a Load that changed some fields
    // before failing would be noticed.
    const Bytes previous = MakeJpeg(20, 10, JpegKind::Grayscale);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderPicture picture = Loaded(previous);
        try {
            picture.Load(c.body);
            ADD_FAILURE() << "Load accepted the body";
        } catch (const EJPEG& error) {
            EXPECT_EQ(error.Code(), c.code);
            EXPECT_EQ(std::string(error.what()), "JPEG error #" + std::to_string(c.code));
        }
        // A failed Load changes nothing: bytes, size and colour flag are all still those of the
        // earlier picture.
        EXPECT_EQ(picture.Data(), previous);
        EXPECT_EQ(picture.Width(), 20);
        EXPECT_EQ(picture.Height(), 10);
        EXPECT_TRUE(picture.Grayscale());
    }
}

TEST(HeaderPictureLoad, ACopyKeepsItsPictureWhenTheOriginalLoadsAnother)
{
    const Bytes first = MakeJpeg(460, 215, JpegKind::Baseline, 1);
    HeaderPicture picture = Loaded(first);
    // Copies share one buffer, so Load has to put a new buffer in place rather than change the
    // shared one; otherwise the copy on show would change along with the original.
    const HeaderPicture shown = picture;
    EXPECT_EQ(shown.Data().data(), picture.Data().data()) << "a copy should share the bytes";

    picture.Load(MakeJpeg(30, 20, JpegKind::Grayscale, 2));
    EXPECT_EQ(shown.Data(), first);
    EXPECT_EQ(shown.Width(), 460);
    EXPECT_EQ(shown.Height(), 215);
    EXPECT_FALSE(shown.Grayscale());
    EXPECT_EQ(picture.Width(), 30);
}

TEST(HeaderPictureLoad, MutatedPicturesNeverCrashLoadOrDecode)
{
    // A fixed seed makes the 600 bodies (two originals, 300 rounds each) the same in every run, so
    // a failure can be repeated.
    std::mt19937 random(20240611);
    const std::vector<Bytes> originals = {MakeJpeg(64, 48), MakeJpeg(64, 48, JpegKind::Progressive)};
    for (const Bytes& original : originals) {
        for (int round = 0; round < 300; ++round) {
            Bytes body = original;
            for (int change = 0; change < 4; ++change)
                body[random() % body.size()] = static_cast<std::uint8_t>(random());
            // Cuts off less than half: from 1000 bytes it removes 0 to 499, so at least 501 stay
            // and the body is never empty.
            body.resize(body.size() - random() % (body.size() / 2));
            // Load may refuse a damaged body, but only with EJPEG; another exception type would
            // fail the test.
            try {
                Loaded(body);
            } catch (const EJPEG&) {}
            // Outside the try block on purpose, as DecodeJpeg must not throw even for these
            // bodies. The size rule below also holds for an empty result: 0 bytes for 0 x 0.
            const DecodedPicture decoded = DecodeJpeg(body);
            ASSERT_EQ(decoded.rgb.size(), static_cast<std::size_t>(decoded.width) * decoded.height * 3);
        }
    }
}

// ---- Write and Exists ----

// Both ways of keeping a new content aside until it is complete.
constexpr PictureTemporary kTemporaries[] = {PictureTemporary::Unnamed, PictureTemporary::Named};

TEST(HeaderPictureWrite, PutsExactlyTheBytesAndReplacesALongerFile)
{
    const Bytes longer = MakeJpeg(460, 215, JpegKind::Progressive);
    const Bytes shorter = MakeJpeg(40, 20);
    ASSERT_LT(shorter.size(), longer.size());
    for (const PictureTemporary temporary : kTemporaries) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempFolder folder("orrindale-picture");
        const std::string path = folder.File("10.jpg");
        ASSERT_TRUE(WritePictureFile(path, longer, temporary));
        EXPECT_EQ(ReadFile(path), longer);
        // The shorter picture goes second, so bytes left over from the longer one would show up as
        // a tail.
        ASSERT_TRUE(WritePictureFile(path, shorter, temporary));
        EXPECT_EQ(ReadFile(path), shorter);
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"10.jpg"}) << "a temporary file was left";
    }
}

TEST(HeaderPictureWrite, EmptyPictureGivesAnEmptyFile)
{
    TempFolder folder("orrindale-picture");
    const std::string path = folder.File("7.jpg");
    WriteFile(path, MakeJpeg(16, 16));
    // A picture that was never loaded is written as 0 bytes; the old content must go, and the file
    // itself must stay.
    ASSERT_TRUE(HeaderPicture{}.Write(path));
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(HeaderPictureWrite, FailsWhenTheFileCannotBeMadeAndHarmsNothing)
{
    TempFolder folder("orrindale-picture");
    const HeaderPicture picture = Loaded(MakeJpeg(32, 32));

    // The missing folder is not made on the way, and the listing below stays empty.
    EXPECT_FALSE(picture.Write(folder.File("missing/5.jpg")));
    EXPECT_TRUE(Entries(folder.Path()).empty());

    const fs::path taken = folder.Path() / "6.jpg";
    fs::create_directory(taken);
    // A file inside makes the loss of the folder visible, should the write remove or replace
    // whatever holds the name.
    WriteFile(taken / "inside", {1, 2, 3});
    EXPECT_FALSE(picture.Write(taken.string()));
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_EQ(ReadFile(taken / "inside"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"6.jpg"}) << "a temporary file was left";
}

// ---- Write as the plain "create or empty, then write" would ----

struct stat StatOf(const fs::path& path)
{
    struct stat st {};
    // lstat does not follow a link at the end of the path, so inode, mode and owner are those of
    // the name itself.
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("lstat failed: " + path.string());
    return st;
}

// Who the cases that need permission bits to count run as: nobody (65534) when
// the tests run as root, who ignores them, or else the user the tests run as.
struct Unprivileged {
    uid_t uid;
    gid_t gid;
};

Unprivileged UnprivilegedUser()
{
    if (::geteuid() == 0)
        return {65534, 65534};
    return {::geteuid(), ::getegid()};
}

void Own(const fs::path& path, const Unprivileged& user, mode_t mode)
{
    // The owner comes first because changing it can clear the set-id bits; the mode set afterwards
    // is the one that stands.
    if (::lchown(path.c_str(), user.uid, user.gid) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot hand over " + path.string());
}

// Differs from 0 and 1, the child's two ordinary results, so the parent can tell "could not become
// the user" from "did not write".
constexpr int kCannotDrop = 99;

// Writes picture to path as the unprivileged user: in a child process that
// drops root's rights (the test process has no other threads, and the child
// only writes and exits), or in this process when it has none to drop.
// 1 when written, 0 when not, kCannotDrop when the user could not be taken on.
int WriteAsUnprivileged(const HeaderPicture& picture, const std::string& path)
{
    if (::geteuid() != 0)
        return picture.Write(path) ? 1 : 0;
    const Unprivileged user = UnprivilegedUser();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    // The child leaves through _exit, which skips the exit handlers and does not flush output
    // buffers copied from the parent; a normal exit could print the parent's pending text twice.
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. The supplementary groups are emptied as well, since they could still grant
        // access.
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
            ::_exit(kCannotDrop);
        ::_exit(picture.Write(path) ? 1 : 0);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; EINTR therefore means trying
    // again.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    // The exit code has a meaning only after a normal exit. A child killed by a signal is reported
    // as an error and not as "not written".
    if (!WIFEXITED(status))
        throw std::runtime_error("the writing child did not exit");
    return WEXITSTATUS(status);
}

TEST(HeaderPictureWrite, PermissionsOfFileAndFolderCountAsForThePlainWrite)
{
    const Unprivileged user = UnprivilegedUser();
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool folderOwned;  // by the unprivileged user, else by root
        mode_t folderMode;
        bool fileOwned;
        mode_t fileMode;
        bool written;
    };
    // In the first case the folder takes no temporary file, so the content must go straight into
    // the existing one. In the second the folder would allow a replacement, but a plain write
    // could not open a 0444 file, so the write must fail too.
    std::vector<Case> cases = {
        {"writable file in a folder that takes no new file", true, 0555, true, 0644, true},
        {"read-only file in a writable folder", true, 0755, true, 0444, false},
        {"no file in a folder that takes no new file", true, 0555, false, 0, false},
    };
    // Only root can make files and folders that belong to somebody else. In the sticky folder
    // (01777) the user may write to the 0666 file but not replace it under its name, as neither
    // file nor folder is theirs.
    if (root) {
        cases.push_back({"another user's file in a writable folder", true, 0755, false, 0644, false});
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
        // Mode 0 in the table stands for "no file there beforehand".
        const bool hadFile = c.fileMode != 0;
        if (hadFile) {
            WriteFile(path, earlier);
            Own(path, c.fileOwned ? user : Unprivileged{::geteuid(), ::getegid()}, c.fileMode);
        }
        // The folder gets its mode last: with 0555 already set, a test without root's rights could
        // not have put the file into it. After the write it is opened again, so that it can be
        // cleared away.
        Own(folder, c.folderOwned ? user : Unprivileged{::geteuid(), ::getegid()}, c.folderMode);
        const ino_t inode = hadFile ? StatOf(path).st_ino : 0;

        const int result = WriteAsUnprivileged(picture, path.string());
        if (result == kCannotDrop)
            GTEST_SKIP() << "cannot take on uid/gid 65534 to run as a user whom permission bits bind";
        EXPECT_EQ(result, c.written ? 1 : 0);

        ::chmod(folder.c_str(), 0755);
        if (c.written) {
            EXPECT_EQ(ReadFile(path), picture.Data());
            // Each case that succeeds here is one where replacing the file is impossible or would
            // change its owner, so the inode must be the old one.
            EXPECT_EQ(StatOf(path).st_ino, inode) << "the file was not written in place";
        } else if (hadFile) {
            EXPECT_EQ(ReadFile(path), earlier);
            EXPECT_EQ(StatOf(path).st_mode & 07777, c.fileMode);
        }
        if (hadFile) {
            // A file that is not the user's was made by root, as those cases exist only in a root
            // run.
            const Unprivileged owner = c.fileOwned ? user : Unprivileged{0, 0};
            EXPECT_EQ(StatOf(path).st_uid, root ? owner.uid : ::geteuid()) << "the file changed owner";
        }
        EXPECT_EQ(Entries(folder), hadFile ? std::vector<std::string>{"10.jpg"} : std::vector<std::string>{})
            << "a temporary file was left";
    }
}

TEST(HeaderPictureWrite, AGroupTheUserIsNotInIsKeptByWritingThroughTheName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the user's file a group the user is not in";
    const Unprivileged user = UnprivilegedUser();
    TempFolder top("orrindale-picture");
    const fs::path folder = top.Path() / "pictures";
    fs::create_directory(folder);
    ::chmod(top.Path().c_str(), 0755);
    Own(folder, user, 0755);
    const fs::path path = folder / "10.jpg";
    WriteFile(path, MakeJpeg(16, 16));
    // The folder belongs to the user, so a new file could be made there, but the user could not
    // give it group 0. Keeping the group is thus the only reason to write in place.
    Own(path, Unprivileged{user.uid, 0}, 0664);
    const ino_t inode = StatOf(path).st_ino;

    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    const int result = WriteAsUnprivileged(picture, path.string());
    if (result == kCannotDrop)
        GTEST_SKIP() << "cannot take on uid/gid 65534";
    // A failed write ends the test here, since the checks below describe the file after a
    // successful one.
    ASSERT_EQ(result, 1);
    const struct stat after = StatOf(path);
    EXPECT_EQ(ReadFile(path), picture.Data());
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(after.st_uid, user.uid);
    EXPECT_EQ(after.st_gid, 0u) << "the file changed group";
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"10.jpg"});
}

TEST(HeaderPictureWrite, ANameThatLeadsToNoRegularFileFailsAndStaysAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> make;  // makes "10.jpg" and what it leads to
        fs::file_type type;                                // of what "10.jpg" leads to, before and after
    };
    // Opening a FIFO for writing normally waits for a reader. There is none here, so a write that
    // opened the name without looking at its type first would hang.
    const auto fifo = [](const fs::path& at) {
        if (::mkfifo(at.c_str(), 0666) != 0)
            throw std::runtime_error("mkfifo failed");
    };
    const auto socketAt = [](const fs::path& at) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a small fixed array; snprintf keeps within it and ends the text with a zero
        // byte.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
        // bind is what creates the entry in the folder. The entry outlives the descriptor, which
        // can therefore be closed at once.
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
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
            // fs::status follows links and is_symlink does not. Checking both before and after the
            // write shows that neither the link nor the thing it leads to was swapped for a
            // regular file.
            ASSERT_EQ(fs::status(path).type(), c.type);
            const bool link = fs::is_symlink(path);
            const auto before = Entries(folder.Path());

            EXPECT_FALSE(WritePictureFile(path.string(), picture.Data(), temporary));
            EXPECT_EQ(fs::status(path).type(), c.type);
            EXPECT_EQ(fs::is_symlink(path), link);
            EXPECT_EQ(Entries(folder.Path()), before) << "a file was left or removed";
        }
    }
    // The link to /dev/null was used with both kinds of temporary file; the device itself must
    // still be there.
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
}

TEST(HeaderPictureWrite, AFileWithFurtherHardLinksIsWrittenThroughItsName)
{
    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    for (const PictureTemporary temporary : kTemporaries) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempFolder folder("orrindale-picture");
        const fs::path path = folder.Path() / "10.jpg";
        const fs::path other = folder.Path() / "kept elsewhere.jpg";
        WriteFile(path, MakeJpeg(300, 200));
        // Two names now share one inode. Renaming a new file over "10.jpg" would split them and
        // leave the old bytes under the other name, so this write has to go into the existing
        // file: same inode, still two links, new bytes under both names.
        fs::create_hard_link(path, other);
        const ino_t inode = StatOf(path).st_ino;

        ASSERT_TRUE(WritePictureFile(path.string(), picture.Data(), temporary));
        EXPECT_EQ(StatOf(path).st_ino, inode);
        EXPECT_EQ(StatOf(path).st_nlink, 2u);
        EXPECT_EQ(ReadFile(path), picture.Data());
        EXPECT_EQ(ReadFile(other), picture.Data()) << "the other name kept the old bytes";
        EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"10.jpg", "kept elsewhere.jpg"}));
    }
}

TEST(HeaderPictureWrite, ALinkLeadsThePictureToItsTarget)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name, where it points ("@" = the folder)
        const char* target;                   // where the picture goes, in the folder; null when nowhere
        std::vector<std::string> storeAfter;  // what the folder "store" then holds
    };
    // A relative link counts from the folder it lies in. In the chain, 10.jpg leads to a.jpg, that
    // to store/b.jpg, and the last link "pic.jpg" is looked up in store, so the picture lands in
    // store/pic.jpg.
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
        // An unusual mode, which a newly made file would hardly get by default, so finding it
        // again proves that it was carried over.
        fs::permissions(store / "pic.jpg", static_cast<fs::perms>(0604));
        // A leading "@" is replaced by the folder's path: "@/store/pic.jpg" becomes that path
        // followed by "/store/pic.jpg". Other targets are used as they stand and remain relative.
        for (const auto& [name, to] : c.links)
            fs::create_symlink(to[0] == '@' ? folder.Path().string() + to.substr(1) : to, folder.Path() / name);
        const auto before = Entries(folder.Path());

        // The write succeeds exactly when the links lead to a place where a file can be; a loop or
        // a missing folder gives false.
        EXPECT_EQ(picture.Write(folder.File("10.jpg")), c.target != nullptr);
        for (const auto& [name, to] : c.links)
            EXPECT_TRUE(fs::is_symlink(folder.Path() / name)) << name << " is no longer a link";
        if (c.target) {
            EXPECT_EQ(ReadFile(folder.Path() / c.target), picture.Data());
        }
        // In the other cases store/pic.jpg is not where the links lead, so it must still hold its
        // earlier bytes.
        if (c.target && std::string(c.target) == "store/pic.jpg") {
            EXPECT_EQ(StatOf(store / "pic.jpg").st_mode & 07777, 0604u) << "the target's mode was lost";
        } else {
            EXPECT_EQ(ReadFile(store / "pic.jpg"), earlier);
        }
        // The top folder must list the same names as before even when a new target was made,
        // because that target appears in store, which is checked separately.
        EXPECT_EQ(Entries(folder.Path()), before) << "a temporary file was left";
        EXPECT_EQ(Entries(store), c.storeAfter) << "a temporary file was left beside the target";
    }
}

TEST(HeaderPictureWrite, KeepsTheModeAndOwnerOfTheFileItReplaces)
{
    const Unprivileged user = UnprivilegedUser();
    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    // Modes wider and narrower than a usual default, so one that came from the umask rather than
    // from the old file would fail at least one of them.
    std::vector<mode_t> modes = {0640u, 0666u, 0600u, 0755u};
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

            ASSERT_TRUE(WritePictureFile(path.string(), picture.Data(), temporary));
            const struct stat after = StatOf(path);
            EXPECT_EQ(ReadFile(path), picture.Data());
            // The opposite of the in-place tests: here nothing prevents a replacement, so a new
            // inode is required. The old file still exists while the new one is made, so the two
            // numbers cannot be the same.
            EXPECT_NE(after.st_ino, inode) << "not replaced through a temporary file";
            EXPECT_EQ(after.st_mode & 07777, mode);
            EXPECT_EQ(after.st_uid, user.uid);
            EXPECT_EQ(after.st_gid, user.gid);
            EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"10.jpg"}) << "a temporary file was left";
        }

    // A new file gets the default mode, less what the umask takes away.
    for (const PictureTemporary temporary : kTemporaries) {
        TempFolder folder("orrindale-picture");
        // With umask 027 the default 0666 loses write for the group and everything for others,
        // which leaves 0640. The umask belongs to the whole process, so it is put back before a
        // check can leave the test.
        const mode_t saved = ::umask(027);
        const bool written = WritePictureFile(folder.File("11.jpg"), picture.Data(), temporary);
        ::umask(saved);
        ASSERT_TRUE(written);
        EXPECT_EQ(StatOf(folder.Path() / "11.jpg").st_mode & 07777, 0640u);
    }
}

TEST(HeaderPictureWrite, FilesOfOtherNamesBesideThePictureAreNeverTouched)
{
    // Names a user (or another program) may well have given their own files,
    // a link among them; each write makes its temporary file afresh.
    const std::vector<std::string> others = {".10.jpg.part", "10.jpg.part", "10.jpg.tmp",
                                             "10.jpg~",      ".10.jpg.swp", "link.jpg"};
    const Bytes earlier = MakeJpeg(16, 16, JpegKind::Baseline, 6);
    const HeaderPicture picture = Loaded(MakeJpeg(24, 24));
    for (const PictureTemporary temporary : kTemporaries) {
        // Covers both replacing a picture and making the first one, as either could go through a
        // temporary file.
        for (const bool pictureExists : {true, false}) {
            SCOPED_TRACE(pictureExists ? "beside the picture" : "without the picture");
            SCOPED_TRACE(static_cast<int>(temporary));
            TempFolder folder("orrindale-picture");
            if (pictureExists)
                WriteFile(folder.Path() / "10.jpg", earlier);
            WriteFile(folder.Path() / "victim", {1, 2, 3});
            // Stops before the last name, which becomes a link below. Each file starts with its
            // own index, so contents that changed places would be noticed.
            for (std::size_t i = 0; i + 1 < others.size(); ++i)
                WriteFile(folder.Path() / others[i], {static_cast<std::uint8_t>(i), 9, 9});
            // A write that opened this name would go through the link and alter "victim", whose
            // bytes are checked afterwards.
            fs::create_symlink("victim", folder.Path() / others.back());

            ASSERT_TRUE(WritePictureFile(folder.File("10.jpg"), picture.Data(), temporary));
            EXPECT_EQ(ReadFile(folder.Path() / "10.jpg"), picture.Data());
            for (std::size_t i = 0; i + 1 < others.size(); ++i)
                EXPECT_EQ(ReadFile(folder.Path() / others[i]), (Bytes{static_cast<std::uint8_t>(i), 9, 9}))
                    << others[i];
            EXPECT_TRUE(fs::is_symlink(folder.Path() / others.back()));
            EXPECT_EQ(ReadFile(folder.Path() / "victim"), (Bytes{1, 2, 3}));
            // The folder may hold exactly the names put there plus the picture. They are sorted so
            // that the comparison matches the order Entries gives.
            auto expected = others;
            expected.push_back("10.jpg");
            expected.push_back("victim");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Entries(folder.Path()), expected);
        }
    }
}

TEST(HeaderPictureWrite, ACrashInTheMiddleLeavesTheOldPicture)
{
    const HeaderPicture bigger = Loaded(MakeJpeg(460, 215, JpegKind::Progressive));
    // The picture has to be larger than the 4096 byte limit set below, or the child would finish
    // its write and not die.
    ASSERT_GT(bigger.Data().size(), 4096u);
    const Bytes earlier = MakeJpeg(16, 16, JpegKind::Baseline, 4);
    for (const PictureTemporary temporary : kTemporaries) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempFolder folder("orrindale-picture");
        const std::string path = folder.File("9.jpg");
        WriteFile(path, earlier);

        // The child dies of the file size limit in the middle of its write, as a
        // process killed there would.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child can write 4096 bytes; going on past that raises SIGXFSZ, whose default
            // action kills the process. The handler is set to the default in case the parent had
            // the signal ignored, which a child inherits.
            rlimit small{4096, 4096};
            std::signal(SIGXFSZ, SIG_DFL);
            if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
                ::_exit(2);
            ::_exit(WritePictureFile(path, bigger.Data(), temporary) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Any normal exit of the child, whether it wrote, failed or could not set the limit, means
        // the crash did not take place and the rest would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the child did not die writing: " << status;
        EXPECT_EQ(ReadFile(path), earlier);

        // An unnamed temporary file goes with the process; a named one stays,
        // under a name that tells whose it is, and later writes leave it be.
        std::vector<std::string> left = Entries(folder.Path());
        // Takes the picture itself out of the list, so that what remains is just what the dead
        // child left.
        left.erase(std::remove(left.begin(), left.end(), "9.jpg"), left.end());
        if (temporary == PictureTemporary::Unnamed) {
            EXPECT_TRUE(left.empty());
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_TRUE(IsPictureTemporaryName(left.front())) << left.front();
            // rfind with position 0 tests for a prefix: the leftover begins with a dot and the
            // picture's own name.
            EXPECT_EQ(left.front().rfind(".9.jpg.", 0), 0u) << left.front();
            // Exactly the bytes written up to the limit, so the child did die in the middle and
            // not before it began.
            EXPECT_EQ(fs::file_size(folder.Path() / left.front()), 4096u);
        }
        // A later write must work beside the leftover without reusing or removing it; the final
        // listing therefore expects the same leftover next to 9.jpg.
        ASSERT_TRUE(WritePictureFile(path, bigger.Data(), temporary));
        EXPECT_EQ(ReadFile(path), bigger.Data());
        left.push_back("9.jpg");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(Entries(folder.Path()), left);
    }
}

TEST(HeaderPictureWrite, TemporaryNamesAreRecognisedAsThePrograms)
{
    // One name of the right form, then five that each miss one thing: the ending is a character
    // short, is in capitals, the leading dot is absent, the ending is another one altogether, or
    // there is no picture name before it.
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
    for (const auto& c : cases)
        EXPECT_EQ(IsPictureTemporaryName(c.name), c.ours) << c.name;
}

// Writes picture to path under a file size limit of 4096 bytes, which makes a
// longer write fail after its first bytes, even for root.
bool WriteWithSmallFileLimit(const HeaderPicture& picture, const std::string& path)
{
    rlimit saved{};
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
        throw std::runtime_error("getrlimit failed");
    // With the signal ignored, a write past the limit returns an error instead of killing the
    // process, so the failure reaches the code under test. The crash test above relies on the
    // opposite.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
    // restored without special rights.
    small.rlim_cur = 4096;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0)
        throw std::runtime_error("setrlimit failed");
    const bool written = picture.Write(path);
    // The limit and the handler apply to the whole test process and would disturb later tests, so
    // both are put back before returning.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    return written;
}

TEST(HeaderPictureWrite, AWriteThatFailsHalfwayLeavesNoPartialFile)
{
    const HeaderPicture bigger = Loaded(MakeJpeg(460, 215, JpegKind::Progressive));
    ASSERT_GT(bigger.Data().size(), 4096u);

    TempFolder folder("orrindale-picture");
    const std::string earlierPath = folder.File("9.jpg");
    const Bytes earlier = MakeJpeg(16, 16, JpegKind::Baseline, 4);
    WriteFile(earlierPath, earlier);
    // Tried first over an existing picture, which must survive unchanged, and then under a new
    // name, where no file at all may appear.
    EXPECT_FALSE(WriteWithSmallFileLimit(bigger, earlierPath));
    EXPECT_EQ(ReadFile(earlierPath), earlier) << "the earlier picture was damaged";

    EXPECT_FALSE(WriteWithSmallFileLimit(bigger, folder.File("11.jpg")));
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"9.jpg"}) << "a partial or temporary file was left";
}

TEST(HeaderPictureExists, TrueOnlyForFiles)
{
    TempFolder folder("orrindale-picture");
    // Exists asks only whether there is a file, so an empty one counts.
    WriteFile(folder.Path() / "file.jpg", {});
    fs::create_directory(folder.Path() / "folder.jpg");
    // The link leads to a file and counts as one, so links are followed; a folder does not count
    // even though its name looks like a picture's.
    fs::create_symlink(folder.Path() / "file.jpg", folder.Path() / "link.jpg");
    const struct {
        const char* name;
        bool exists;
    } cases[] = {{"file.jpg", true},
                 {"link.jpg", true},
                 {"folder.jpg", false},
                 {"missing.jpg", false},
                 {"missing/file.jpg", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Exists(folder.File(c.name)), c.exists) << c.name;
    EXPECT_FALSE(Exists(""));
}

TEST(HeaderPicturePath, FolderVerbatimThenSeparatorAndAppid)
{
    // The folder text is neither trimmed nor tidied: a trailing slash gives two, spaces stay, and
    // an empty text leads to the root, "/1.jpg". The last case is the largest 32-bit appid.
    const struct {
        const char* folder;
        std::int32_t appid;
        const char* path;
    } cases[] = {
        {"/home/u/Images", 10, "/home/u/Images/10.jpg"},
        {"/home/u/Images/", 10, "/home/u/Images//10.jpg"},
        {" odd folder ", 999999, " odd folder /999999.jpg"},
        {"", 1, "/1.jpg"},
        {"x", 2147483647, "x/2147483647.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PicturePath(c.folder, c.appid), c.path);
}

// ---- DecodeJpeg ----

// Largest difference between the decoded picture and the pattern, over a grid
// of points inside rows [fromRow, toRow).
int PatternError(const DecodedPicture& decoded, JpegKind kind, int seed, int fromRow, int toRow)
{
    int worst = 0;
    // Samples every third row and every fifth column, leaving out the columns at the left and
    // right edges.
    for (int y = fromRow; y < toRow; y += 3) {
        for (int x = 1; x < decoded.width - 1; x += 5) {
            auto expected = test::PatternColour(x, y, decoded.width, decoded.height, seed);
            // A grayscale picture decodes to three equal channels, so all three are compared with
            // the mean of the pattern's colour: (30, 60, 90) becomes 60, 60, 60.
            if (kind == JpegKind::Grayscale)
                expected.fill(static_cast<std::uint8_t>((expected[0] + expected[1] + expected[2]) / 3));
            // Rows follow each other without padding, three bytes to a pixel. At width 460, the
            // pixel at x = 1, y = 2 begins at (2 * 460 + 1) * 3 = 2763.
            const std::uint8_t* pixel = &decoded.rgb[(static_cast<std::size_t>(y) * decoded.width + x) * 3];
            for (int channel = 0; channel < 3; ++channel)
                worst = std::max(worst, std::abs(pixel[channel] - expected[channel]));
        }
    }
    return worst;
}

TEST(DecodeJpeg, DecodesEveryKindToRgb)
{
    const JpegKind kinds[] = {JpegKind::Baseline, JpegKind::Progressive, JpegKind::Grayscale, JpegKind::Cmyk};
    for (JpegKind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Each kind gets its own seed, so pixels left from the kind before would not match.
        const int seed = static_cast<int>(kind) + 1;
        const DecodedPicture decoded = DecodeJpeg(MakeJpeg(460, 215, kind, seed));
        ASSERT_EQ(decoded.width, 460);
        ASSERT_EQ(decoded.height, 215);
        ASSERT_EQ(decoded.rgb.size(), 460u * 215u * 3u);
        // JPEG is lossy, so the colours need only be close: at most 12 of 255 away in any channel.
        EXPECT_LE(PatternError(decoded, kind, seed, 1, 214), 12);
    }
}

TEST(DecodeJpeg, PictureCutShortKeepsItsSizeAndTheRowsThatArrived)
{
    const Bytes whole = MakeJpeg(200, 214);  // all of it within the preview's box
    const DecodedPicture half = DecodeJpeg(Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    ASSERT_EQ(half.width, 200);
    ASSERT_EQ(half.height, 214);
    // Rows near the top arrived before the cut and must show the pattern, while rows 180 to 212
    // must be clearly wrong, which proves that the cut fell inside the image data.
    EXPECT_LE(PatternError(half, JpegKind::Baseline, 0, 1, 40), 12);
    EXPECT_GT(PatternError(half, JpegKind::Baseline, 0, 180, 213), 60) << "rows past the cut cannot hold the pattern";

    const DecodedPicture headerOnly = DecodeJpeg(test::TruncatedAfterHeader(whole));
    EXPECT_EQ(headerOnly.width, 200);
    EXPECT_EQ(headerOnly.height, 214);
    // Even without any image data the buffer has its full size, so callers can rely on width *
    // height * 3.
    EXPECT_EQ(headerOnly.rgb.size(), 200u * 214u * 3u);
}

TEST(DecodeJpeg, ErrorAfterTheHeaderLeavesTheRowsBlack)
{
    // The second scan of a progressive file claims coefficients past the block's end.
    Bytes broken = MakeJpeg(64, 40, JpegKind::Progressive);
    // The search runs across the first scan's coded data. That is harmless, because a 0xFF data
    // byte there is followed by 0x00 and cannot pass for a marker.
    const std::size_t scan = FindMarker(broken, 0xDA, 2);
    // The scan header is the marker (2 bytes), a length (2), the number of components (1), two
    // bytes for each component, then the first and last coefficient. With one component the last
    // coefficient is at scan + 8.
    const std::size_t components = broken[scan + 4];
    // A block has 64 coefficients, numbered 0 to 63, so 70 is out of range.
    broken[scan + 4 + 1 + 2 * components + 1] = 70;  // Se

    const DecodedPicture decoded = DecodeJpeg(broken);
    ASSERT_EQ(decoded.width, 64);
    ASSERT_EQ(decoded.height, 40);
    ASSERT_EQ(decoded.rgb.size(), 64u * 40u * 3u);
    // Not even the sound first scan is shown: once the error occurs, every row stays 0.
    EXPECT_TRUE(std::all_of(decoded.rgb.begin(), decoded.rgb.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(DecodeJpeg, UnreadableDataGivesNothing)
{
    // Load refuses all of these but the empty body, with an exception. DecodeJpeg reports them as
    // a picture of size 0 x 0 without data.
    const Bytes bodies[] = {{}, test::HtmlPage(), test::PngSignature(), test::MakeTablesOnlyJpeg(), {0xFF, 0xD8}};
    for (const Bytes& body : bodies) {
        const DecodedPicture decoded = DecodeJpeg(body);
        EXPECT_EQ(decoded.width, 0);
        EXPECT_EQ(decoded.height, 0);
        EXPECT_TRUE(decoded.rgb.empty());
    }
}

TEST(DecodeJpeg, AbsurdSizeIsDecodedOnlyAsFarAsTheBoxShows)
{
    Bytes huge = MakeJpeg(16, 16);
    const std::size_t frame = FindMarker(huge, 0xC0);
    // The frame header is the marker (2 bytes), a length (2), the precision (1), then height and
    // width with the high byte first. 0xFF 0xDC is 255 * 256 + 220 = 65500.
    for (std::size_t at : {frame + 5, frame + 7}) {  // height, then width: 65500
        huge[at] = 0xFF;
        huge[at + 1] = 0xDC;
    }
    // Load reports the size the header claims. Decoding all of it would take 65500 * 65500 * 3
    // bytes, about 12.9 billion, while the 460 x 215 box needs 296700.
    EXPECT_EQ(Loaded(huge).Width(), 65500);
    // One scan: its rows come out one by one, and those below the box are
    // never made. Its first block is the only one with data.
    const DecodedPicture decoded = DecodeJpeg(huge);
    EXPECT_EQ(decoded.width, 460);
    EXPECT_EQ(decoded.height, 215);
    EXPECT_EQ(decoded.rgb.size(), 460u * 215u * 3u);
}

}  // namespace
}  // namespace orrindale
