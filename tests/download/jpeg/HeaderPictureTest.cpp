/*
 * Checks how JPEG bodies are loaded, named on disk and decoded, using fixture pictures that are
 * then cut, patched or randomly damaged. Load needs only a readable header: it takes the body, or
 * throws EJPEG with libjpeg's error code and leaves the earlier picture in place. DecodeJpeg is
 * expected not to throw: unreadable data gives an empty picture, and damage after the header still
 * gives a full-sized one. PatternError compares decoded pixels with the colours the fixture drew,
 * so its kind and seed must match those given to MakeJpeg.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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
    // Writing at + 1 < size() keeps the second read in bounds and cannot wrap on empty input, as
    // size() - 1 would. The count drops only on a match: with occurrence 2 the first match leaves
    // 1 and the search goes on, the second reaches 0 and returns.
    for (std::size_t at = 0; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == marker && --occurrence == 0)
            return at;
    // Throwing ends the test here, so no caller patches or cuts at a made-up offset.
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
    const std::vector<Case> cases = {
        {"baseline", baseline, 460, 215, false, false},
        {"progressive", MakeJpeg(120, 45, JpegKind::Progressive), 120, 45, false, true},
        {"grayscale", MakeJpeg(33, 17, JpegKind::Grayscale), 33, 17, true, false},
        {"cmyk", MakeJpeg(40, 30, JpegKind::Cmyk), 40, 30, false, false},
        {"cut short after the header", test::TruncatedAfterHeader(baseline), 460, 215, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy is moved in, because c.body is needed afterwards for the comparison.
        Bytes body = c.body;
        // Taken before the move: a moved vector keeps its buffer, so the same address afterwards
        // proves the bytes were not copied.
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
    // Starts from a progressive picture so that the flag and both sizes have something to be reset
    // from.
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
    // 0xC0 marks the baseline frame header, whose fields give the picture's size.
    const auto frame = static_cast<std::ptrdiff_t>(FindMarker(baseline, 0xC0));
    // The last row keeps six bytes of the frame header: the marker, the two length bytes, the
    // precision and the first half of the height. libjpeg then meets a segment shorter than it
    // declares, hence a different code from the cut before the frame.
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
    // Its size and colour differ from the 64 by 32 baseline, so a half-finished Load would show in
    // the checks below.
    const Bytes previous = MakeJpeg(20, 10, JpegKind::Grayscale);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderPicture picture = Loaded(previous);
        try {
            picture.Load(c.body);
            // Not fatal, so the checks that the old picture survived still run.
            ADD_FAILURE() << "Load accepted the body";
        } catch (const EJPEG& error) {
            EXPECT_EQ(error.Code(), c.code);
            EXPECT_EQ(std::string(error.what()), "JPEG error #" + std::to_string(c.code));
        }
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
    const HeaderPicture shown = picture;
    EXPECT_EQ(shown.Data().data(), picture.Data().data()) << "a copy should share the bytes";

    // The bytes are shared at this point, so Load has to give picture a buffer of its own and
    // leave the shared one untouched.
    picture.Load(MakeJpeg(30, 20, JpegKind::Grayscale, 2));
    EXPECT_EQ(shown.Data(), first);
    EXPECT_EQ(shown.Width(), 460);
    EXPECT_EQ(shown.Height(), 215);
    EXPECT_FALSE(shown.Grayscale());
    EXPECT_EQ(picture.Width(), 30);
}

TEST(HeaderPictureLoad, MutatedPicturesNeverCrashLoadOrDecode)
{
    // A fixed seed makes mt19937 give the same damage on every run, so a failing round can be
    // repeated.
    std::mt19937 random(20240611);
    const std::vector<Bytes> originals = {MakeJpeg(64, 48), MakeJpeg(64, 48, JpegKind::Progressive)};
    for (const Bytes& original : originals) {
        for (int round = 0; round < 300; ++round) {
            Bytes body = original;
            for (int change = 0; change < 4; ++change)
                body[random() % body.size()] = static_cast<std::uint8_t>(random());
            // Cuts off less than half: a 1000 byte body loses 0 to 499 bytes and keeps at least
            // 501, so it is never empty.
            body.resize(body.size() - random() % (body.size() / 2));
            // EJPEG is the one exception Load may throw here; another type would escape and fail
            // the test. DecodeJpeg stands outside the try, so it may not throw at all.
            try {
                Loaded(body);
            } catch (const EJPEG&) {}
            const DecodedPicture decoded = DecodeJpeg(body);
            // Holds for a refused body too, where both sizes are 0 and rgb is empty. The cast
            // makes the product run in size_t rather than int.
            ASSERT_EQ(decoded.rgb.size(), static_cast<std::size_t>(decoded.width) * decoded.height * 3);
        }
    }
}

// ---- Exists and the path ----

TEST(HeaderPictureExists, TrueOnlyForFiles)
{
    TempFolder folder("orrindale-picture");
    WriteFile(folder.Path() / "file.jpg", {});
    fs::create_directory(folder.Path() / "folder.jpg");
    // The link counts as a file because its target is one.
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
    // Nothing is trimmed or merged: a trailing slash gives two, spaces stay, and an empty folder
    // yields a path at the root.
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
    for (int y = fromRow; y < toRow; y += 3) {
        for (int x = 1; x < decoded.width - 1; x += 5) {
            // Held by value, since the grayscale case overwrites it with the mean of its three
            // channels.
            auto expected = test::PatternColour(x, y, decoded.width, decoded.height, seed);
            if (kind == JpegKind::Grayscale)
                expected.fill(static_cast<std::uint8_t>((expected[0] + expected[1] + expected[2]) / 3));
            // Rows are packed without padding, three bytes a pixel: at width 460 the point (1, 1)
            // starts at (460 + 1) * 3 = 1383.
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
        // A different seed for each kind keeps one kind's pattern from passing for another's.
        const int seed = static_cast<int>(kind) + 1;
        const DecodedPicture decoded = DecodeJpeg(MakeJpeg(460, 215, kind, seed));
        ASSERT_EQ(decoded.width, 460);
        ASSERT_EQ(decoded.height, 215);
        // Fatal, because PatternError indexes rgb by width and row without checking its size.
        ASSERT_EQ(decoded.rgb.size(), 460u * 215u * 3u);
        // JPEG is lossy, so each channel may be off by up to 12.
        EXPECT_LE(PatternError(decoded, kind, seed, 1, 214), 12);
    }
}

TEST(DecodeJpeg, PictureCutShortKeepsItsSizeAndTheRowsThatArrived)
{
    const Bytes whole = MakeJpeg(200, 214);  // all of it within the preview's box
    const DecodedPicture half = DecodeJpeg(Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    ASSERT_EQ(half.width, 200);
    ASSERT_EQ(half.height, 214);
    // Seed 0 has to be the pattern MakeJpeg draws when no seed is given.
    EXPECT_LE(PatternError(half, JpegKind::Baseline, 0, 1, 40), 12);
    EXPECT_GT(PatternError(half, JpegKind::Baseline, 0, 180, 213), 60) << "rows past the cut cannot hold the pattern";

    const DecodedPicture headerOnly = DecodeJpeg(test::TruncatedAfterHeader(whole));
    EXPECT_EQ(headerOnly.width, 200);
    EXPECT_EQ(headerOnly.height, 214);
    EXPECT_EQ(headerOnly.rgb.size(), 200u * 214u * 3u);
}

TEST(DecodeJpeg, ErrorAfterTheHeaderLeavesTheRowsBlack)
{
    // The second scan of a progressive file claims coefficients past the block's end.
    Bytes broken = MakeJpeg(64, 40, JpegKind::Progressive);
    // 0xDA starts a scan header: marker, two length bytes, component count, two bytes per
    // component, then the first and last coefficient.
    const std::size_t scan = FindMarker(broken, 0xDA, 2);
    const std::size_t components = broken[scan + 4];
    // With one component this is scan + 8. Coefficients in a block run from 0 to 63, so 70 makes
    // libjpeg raise an error after the header was accepted.
    broken[scan + 4 + 1 + 2 * components + 1] = 70;  // Se

    const DecodedPicture decoded = DecodeJpeg(broken);
    ASSERT_EQ(decoded.width, 64);
    ASSERT_EQ(decoded.height, 40);
    ASSERT_EQ(decoded.rgb.size(), 64u * 40u * 3u);
    EXPECT_TRUE(std::all_of(decoded.rgb.begin(), decoded.rgb.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(DecodeJpeg, UnreadableDataGivesNothing)
{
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
    // In the frame header the height follows the marker, length and precision, at offset 5, and
    // the width at 7. 0xFFDC is 65500, the largest side libjpeg accepts.
    for (std::size_t at : {frame + 5, frame + 7}) {  // height, then width: 65500
        huge[at] = 0xFF;
        huge[at + 1] = 0xDC;
    }
    // Load reports the size the header declares, without clipping it to the box.
    EXPECT_EQ(Loaded(huge).Width(), 65500);
    // One scan: its rows come out one by one, and those below the box are
    // never made. Its first block is the only one with data.
    const DecodedPicture decoded = DecodeJpeg(huge);
    EXPECT_EQ(decoded.width, 460);
    EXPECT_EQ(decoded.height, 215);
    // That is 296,700 bytes, where the declared size would need over 12 billion.
    EXPECT_EQ(decoded.rgb.size(), 460u * 215u * 3u);
}

}  // namespace
}  // namespace orrindale
