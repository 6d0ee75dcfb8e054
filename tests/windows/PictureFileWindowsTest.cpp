// The picture file on Windows: the draft beside the picture, then a plain
// move for a new picture or ReplaceFileW over an existing one, through the
// wide-character API; a picture that cannot be replaced keeps its old bytes.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "HeaderPicture.h"
#include "HeaderPictures.h"
#include "JpegFixtures.h"
#include "PictureFile.h"
#include "PictureTemporary.h"
#include "WindowsHandle.h"

namespace fs = std::filesystem;
using namespace orrindale;
using orrindale::test::Entries;
using orrindale::test::ReadFile;
using orrindale::test::TempFolder;
using orrindale::test::WriteFile;

namespace {

// The path as the core holds it: UTF-8 text.
std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

DWORD AttributesOf(const fs::path& path)
{
    return ::GetFileAttributesW(path.c_str());
}

}  // namespace

TEST(PictureFileWindows, ANewPictureAndOneOverALongerFileHoldExactlyTheBytesAndNothingIsLeftBeside)
{
    const TempFolder folder;
    const fs::path picture = folder.Path() / "10.jpg";
    const Bytes first = test::MakeJpeg(64, 32);
    ASSERT_TRUE(PictureWriter().Write(Utf8(picture), first));
    EXPECT_EQ(ReadFile(picture), first);

    WriteFile(picture, Bytes(200000, 0x55));
    const Bytes second = test::MakeJpeg(16, 16, test::JpegKind::Progressive);
    ASSERT_TRUE(PictureWriter().Write(Utf8(picture), second));
    EXPECT_EQ(ReadFile(picture), second);

    ASSERT_TRUE(PictureWriter().Write(Utf8(picture), Bytes{}));
    EXPECT_EQ(fs::file_size(picture), 0u);
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"10.jpg"});
}

TEST(PictureFileWindows, AReplacedPictureKeepsTheAttributesOfTheFileItReplaces)
{
    const TempFolder folder;
    const fs::path picture = folder.Path() / "20.jpg";
    WriteFile(picture, BytesOf("old"));
    ASSERT_TRUE(::SetFileAttributesW(picture.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    const Bytes bytes = test::MakeJpeg(8, 8);
    ASSERT_TRUE(PictureWriter().Write(Utf8(picture), bytes));
    EXPECT_EQ(ReadFile(picture), bytes);
    EXPECT_TRUE(AttributesOf(picture) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"20.jpg"});
}

// What cannot take the picture fails, keeps what it held and leaves no draft.
TEST(PictureFileWindows, WhatCannotTakeThePictureFailsAndKeepsItsOldBytes)
{
    const Bytes old = BytesOf("the old picture");
    const struct Case {
        const char* what;
        const char* name;  // the picture's, in the test's folder
        // Makes what stands at picture; returns what must stay open meanwhile.
        HANDLE (*make)(const fs::path& picture, const Bytes& old);
        bool oldBytesStay;
    } cases[] = {
        {"a folder that does not exist", "missing\\30.jpg",
         [](const fs::path&, const Bytes&) -> HANDLE { return nullptr; }, false},
        {"a read-only file", "30.jpg",
         [](const fs::path& picture, const Bytes& bytes) -> HANDLE {
             WriteFile(picture, bytes);
             ::SetFileAttributesW(picture.c_str(), FILE_ATTRIBUTE_READONLY);
             return nullptr;
         },
         true},
        {"a folder of the picture's name", "30.jpg",
         [](const fs::path& picture, const Bytes&) -> HANDLE {
             fs::create_directory(picture);
             return nullptr;
         },
         false},
        {"a file another program holds open, sharing nothing", "30.jpg",
         [](const fs::path& picture, const Bytes& bytes) -> HANDLE {
             WriteFile(picture, bytes);
             return ::CreateFileW(picture.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         true},
        {"a file another program holds open, not sharing its removal", "30.jpg",
         [](const fs::path& picture, const Bytes& bytes) -> HANDLE {
             WriteFile(picture, bytes);
             return ::CreateFileW(picture.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder folder;
        const fs::path picture = folder.Path() / c.name;
        WindowsHandle held(c.make(picture, old));
        const std::vector<std::string> before = Entries(folder.Path());
        EXPECT_FALSE(PictureWriter().Write(Utf8(picture), test::MakeJpeg(8, 8)));
        held.Reset();
        EXPECT_EQ(Entries(folder.Path()), before);
        if (c.oldBytesStay) {
            EXPECT_EQ(ReadFile(picture), old);
        }
        ::SetFileAttributesW(picture.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can go
    }
}

// A folder whose name the ANSI code page cannot spell (Greek and Japanese
// beside each other are in none of them) works as any other.
TEST(PictureFileWindows, AFolderNamedOutsideTheAnsiCodePageTakesPictures)
{
    const TempFolder temporary;
    const fs::path folder = temporary.Path() / fs::path(u8"Bilder \u03a9\u03bc\u03ad\u03b3\u03b1 \u65e5\u672c");
    fs::create_directory(folder);
    HeaderPicture picture;
    picture.Load(test::MakeJpeg(24, 24));
    const std::string path = PicturePath(Utf8(folder), 40);
    PictureWriter writer;
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(Utf8(folder)));  // a folder is no file
    ASSERT_TRUE(writer.Write(path, picture.Data()));
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(ReadFile(folder / "40.jpg"), picture.Data());
    ASSERT_TRUE(writer.Write(path, picture.Data()));  // replaced, through the same wide path
    EXPECT_EQ(ReadFile(folder / "40.jpg"), picture.Data());
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"40.jpg"});
}

TEST(PictureFileWindows, APicturesPathIsTheFolderTextABackslashAndTheAppid)
{
    const struct {
        const char* folder;
        std::int32_t appid;
        const char* path;
    } cases[] = {
        {"C:\\Users\\u\\Images", 10, "C:\\Users\\u\\Images\\10.jpg"},
        {"C:\\Users\\u\\Images\\", 10, "C:\\Users\\u\\Images\\\\10.jpg"},
        {" odd folder ", 999999, " odd folder \\999999.jpg"},
        {"", 1, "\\1.jpg"},
        {"x", 2147483647, "x\\2147483647.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PicturePath(c.folder, c.appid), c.path);

    // The two backslashes of a folder text that ends in one are one to the system.
    const TempFolder folder;
    HeaderPicture picture;
    picture.Load(test::MakeJpeg(8, 8));
    ASSERT_TRUE(PictureWriter().Write(PicturePath(Utf8(folder.Path()) + "\\", 50), picture.Data()));
    EXPECT_EQ(ReadFile(folder.Path() / "50.jpg"), picture.Data());
}

// A draft that a crash left goes once it has settled, and only a regular
// file under the program's temporary name that nothing holds open.
TEST(PictureFileWindows, LeftoverDraftsGoOnceSettledAndNothingElseDoes)
{
    const TempFolder folder;
    const fs::path leftover = folder.Path() / ".70.jpg.orrindale-abcdefghij";
    WriteFile(leftover, BytesOf("half a picture"));
    const std::time_t now = std::time(nullptr);
    EXPECT_FALSE(RemoveIfLeftOver(Utf8(leftover), now));  // changed just now: maybe another instance's draft
    EXPECT_TRUE(fs::exists(leftover));
    EXPECT_TRUE(RemoveIfLeftOver(Utf8(leftover), now + 10));
    EXPECT_FALSE(fs::exists(leftover));

    const fs::path folderNamedSo = folder.Path() / ".71.jpg.orrindale-abcdefghij";
    fs::create_directory(folderNamedSo);
    EXPECT_FALSE(RemoveIfLeftOver(Utf8(folderNamedSo), now + 10));
    EXPECT_TRUE(fs::is_directory(folderNamedSo));

    const fs::path held = folder.Path() / ".72.jpg.orrindale-abcdefghij";
    WriteFile(held, BytesOf("a draft being written"));
    {
        const WindowsHandle writing(
            ::CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(writing);
        EXPECT_FALSE(RemoveIfLeftOver(Utf8(held), now + 10));
    }
    EXPECT_TRUE(fs::exists(held));

    // A fresh file under the only name the writer draws may be another
    // instance's draft: it stays, and the picture is not written.
    const fs::path fresh = folder.Path() / ".73.jpg.orrindale-kkkkkkkkkk";
    WriteFile(fresh, BytesOf("fresh"));
    PictureWriteOptions options;
    options.randomPart = [] { return std::string(10, 'k'); };
    EXPECT_FALSE(WritePictureFile(Utf8(folder.Path() / "73.jpg"), test::MakeJpeg(8, 8), options));
    EXPECT_EQ(ReadFile(fresh), BytesOf("fresh"));
    EXPECT_FALSE(fs::exists(folder.Path() / "73.jpg"));
}
