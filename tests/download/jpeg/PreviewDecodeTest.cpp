// The preview's decode: only the part of a picture that the box shows, within
// bounds of memory and time, whatever the picture's header claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Files.h"
#include "JpegDecode.h"
#include "JpegFixtures.h"
#include "Process.h"
#include "RequiredTools.h"
#include "ResourceUse.h"

namespace orrindale {
namespace {

using test::JpegKind;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The preview's bounds with all the time in the world: what comes out is then
// the same on any machine, however loaded.
DecodeBounds Untimed()
{
    DecodeBounds bounds;
    bounds.time = std::chrono::hours(1);
    return bounds;
}

// The largest difference between the decoded picture and the same pixels of
// the whole picture as libjpeg decodes it, over rows [fromRow, toRow).
int DifferenceFromWhole(const DecodedPicture& decoded, const test::WholePicture& whole, int fromRow, int toRow)
{
    int worst = 0;
    for (int y = fromRow; y < toRow; ++y) {
        const std::uint8_t* got = decoded.rgb.data() + static_cast<std::size_t>(y) * decoded.width * 3;
        const std::uint8_t* want = whole.rgb.data() + static_cast<std::size_t>(y) * whole.width * 3;
        for (int i = 0; i < decoded.width * 3; ++i)
            worst = std::max(worst, std::abs(got[i] - want[i]));
    }
    return worst;
}

bool RowsBlack(const DecodedPicture& decoded, int fromRow, int toRow)
{
    const auto from = decoded.rgb.begin() + static_cast<std::ptrdiff_t>(fromRow) * decoded.width * 3;
    const auto to = decoded.rgb.begin() + static_cast<std::ptrdiff_t>(toRow) * decoded.width * 3;
    return std::all_of(from, to, [](std::uint8_t v) { return v == 0; });
}

// What one decode in a process of its own took at its peak over what the
// process held before, and whether it gave a picture. Empty when the kernel
// does not let the peak be reset.
struct ChildDecode {
    std::size_t peakGrowth = 0;
    bool decoded = false;
};

std::optional<ChildDecode> DecodeInChild(const Bytes& jpeg, const DecodeBounds& bounds)
{
    constexpr int kNoPeakReset = 3;
    const test::ForkedRun run = test::RunForked([&](std::string& report) {
        if (!test::ResetPeakRss())
            return kNoPeakReset;
        ChildDecode result;
        const std::size_t before = test::PeakRssBytes();
        const DecodedPicture decoded = DecodeJpeg(jpeg, bounds);
        result.peakGrowth = test::PeakRssBytes() - before;
        result.decoded = decoded.width > 0;
        report.assign(reinterpret_cast<const char*>(&result), sizeof result);
        return 0;
    });
    if (run.exited && run.exitCode == kNoPeakReset)
        return std::nullopt;
    if (!run.exited || run.exitCode != 0 || run.report.size() != sizeof(ChildDecode))
        throw std::runtime_error("the decoding child failed: " + run.How() + " " + run.report);
    ChildDecode result;
    std::memcpy(&result, run.report.data(), sizeof result);
    return result;
}

// Whether the kernel lets a process reset its peak memory, which the decodes
// in a child process are measured by (Linux 4.0 and later).
bool PeakMemoryMeasurable()
{
    return test::ResetPeakRss();
}

constexpr char kPeakNotMeasurable[] =
    "the kernel does not let a process reset its peak memory: every picture's decode was checked, its peak not";

// A JPEG made by the JPEG tools' own compressor (cjpeg) from the photo-like
// picture.
Bytes MadeByCjpeg(const std::string& options, int width, int height)
{
    test::TempFolder folder("orrindale-cjpeg");
    const auto ppm = folder.Path() / "in.ppm";
    const auto jpeg = folder.Path() / "out.jpg";
    test::WriteFile(ppm, test::TexturedPpm(width, height, 4));
    std::vector<std::string> command = {"cjpeg"};
    std::istringstream words(options);
    for (std::string word; words >> word;)
        command.push_back(word);
    command.insert(command.end(), {"-outfile", jpeg.string(), ppm.string()});
    const auto errors = folder.Path() / "errors.log";
    if (test::RunProcess(command, errors).exitCode != 0)
        throw std::runtime_error("cjpeg " + options + " failed: " + test::ReadWhole(errors));
    return test::ReadFile(jpeg);
}

TEST(PreviewDecode, GivesTheBoxOfTheWholePictureExactly)
{
    struct Case {
        const char* name;
        Bytes jpeg;
    };
    const std::vector<Case> cases = {
        {"baseline, subsampled colour, wider and taller", test::MakeJpeg(600, 300, JpegKind::Baseline, 1)},
        {"photo-like baseline 1920 x 1080", test::MakeTexturedJpeg(1920, 1080, JpegKind::Baseline, 2)},
        {"photo-like progressive 1000 x 500", test::MakeTexturedJpeg(1000, 500, JpegKind::Progressive, 3)},
        {"grayscale, taller only", test::MakeJpeg(300, 700, JpegKind::Grayscale, 4)},
        {"progressive, wider only", test::MakeJpeg(1000, 100, JpegKind::Progressive, 5)},
        {"exactly the box", test::MakeTexturedJpeg(460, 215, JpegKind::Baseline, 6)},
        {"smaller than the box", test::MakeJpeg(37, 21, JpegKind::Progressive, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::WholePicture whole = test::DecodeWhole(c.jpeg);
        const DecodedPicture decoded = DecodeJpeg(c.jpeg, Untimed());
        ASSERT_EQ(decoded.width, std::min(whole.width, 460));
        ASSERT_EQ(decoded.height, std::min(whole.height, 215));
        ASSERT_EQ(decoded.rgb.size(), static_cast<std::size_t>(decoded.width) * decoded.height * 3);
        EXPECT_EQ(DifferenceFromWhole(decoded, whole, 0, decoded.height), 0);
    }
}

TEST(PreviewDecode, APictureOfTheJpegToolsShowsItsTopLeftWithinTheBounds)
{
    struct Case {
        const char* name;
        const char* options;
    };
    ASSERT_TRUE(test::ToolInstalled("cjpeg", "libjpeg-turbo-progs"));
    const bool measurable = PeakMemoryMeasurable();
    for (const Case c :
         {Case{"progressive 1920 x 1080", "-progressive -quality 85"},
          Case{"progressive 1920 x 1080, colour at full resolution", "-progressive -quality 90 -sample 1x1"},
          Case{"baseline 1920 x 1080 with restart markers", "-quality 85 -restart 2"}}) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = MadeByCjpeg(c.options, 1920, 1080);
        const test::WholePicture whole = test::DecodeWhole(jpeg);
        const DecodedPicture decoded = DecodeJpeg(jpeg, Untimed());
        ASSERT_EQ(decoded.width, 460);
        ASSERT_EQ(decoded.height, 215);
        EXPECT_EQ(DifferenceFromWhole(decoded, whole, 0, 215), 0);

        // Within the preview's own time, on a busy machine too, it shows.
        const DecodedPicture preview = DecodeJpeg(jpeg);
        ASSERT_EQ(preview.width, 460);
        ASSERT_EQ(preview.height, 215);
        EXPECT_FALSE(RowsBlack(preview, 0, 1));

        if (!measurable)
            continue;
        const auto child = DecodeInChild(jpeg, DecodeBounds{});
        ASSERT_TRUE(child);
        EXPECT_TRUE(child->decoded);
        EXPECT_LT(child->peakGrowth, 32 * kMiB);
    }
    if (!measurable)
        GTEST_SKIP() << kPeakNotMeasurable;
}

TEST(PreviewDecode, PicturesThatClaimTooMuchForTheMemoryDoNotDecode)
{
    struct Case {
        const char* name;
        Bytes jpeg;
        int height;  // of the decoded picture; 0 when it does not decode
    };
    // A progressive picture needs all its coefficients at once: two bytes a
    // sample, 6 bytes a pixel with colour at full resolution.
    const std::vector<Case> cases = {
        {"progressive 8192 x 8192 (384 MiB)", test::MakeClaimingJpeg(8192, 8192), 0},
        {"progressive 65500 x 65500", test::MakeClaimingJpeg(65500, 65500), 0},
        {"progressive 3000 x 2000 (34 MiB)", test::MakeClaimingJpeg(3000, 2000), 0},
        {"progressive 65500 x 16, a strip", test::MakeClaimingJpeg(65500, 16), 16},
        {"progressive 2000 x 2000 (23 MiB)", test::MakeClaimingJpeg(2000, 2000), 215},
        // One scan comes out row by row: its rows that show are all it needs.
        {"baseline 65500 x 65500", test::MakeClaimingJpeg(65500, 65500, JpegKind::Baseline), 215},
    };
    const bool measurable = PeakMemoryMeasurable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.jpeg.size(), 1000u);
        const DecodedPicture decoded = DecodeJpeg(c.jpeg, Untimed());
        EXPECT_EQ(decoded.width, c.height > 0 ? 460 : 0);
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_EQ(decoded.rgb.size(), static_cast<std::size_t>(decoded.width) * decoded.height * 3);
        if (!measurable)
            continue;
        const auto child = DecodeInChild(c.jpeg, DecodeBounds{});
        ASSERT_TRUE(child);
        EXPECT_EQ(child->decoded, c.height > 0);
        EXPECT_LT(child->peakGrowth, 32 * kMiB);
    }
    if (!measurable)
        GTEST_SKIP() << kPeakNotMeasurable;
}

TEST(PreviewDecode, TheMemoryBoundCountsLibjpegsOwnBuffers)
{
    // 1920 x 1080 progressive: about 6 MiB of coefficients, 11 MiB with the
    // colour at full resolution; the result itself is under 0.3 MiB.
    const Bytes subsampled = test::MakeTexturedJpeg(1920, 1080, JpegKind::Progressive, 8);
    DecodeBounds bounds = Untimed();
    bounds.memory = 4 * kMiB;
    EXPECT_EQ(DecodeJpeg(subsampled, bounds).width, 0);
    bounds.memory = 8 * kMiB;
    EXPECT_EQ(DecodeJpeg(subsampled, bounds).width, 460);

    // A wide single scan needs rows of its whole width.
    const Bytes wide = test::MakeClaimingJpeg(65500, 300, JpegKind::Baseline);
    bounds.memory = 1 * kMiB;
    EXPECT_EQ(DecodeJpeg(wide, bounds).width, 0);
}

TEST(PreviewDecode, ReadingStopsAtItsTimeAndShowsWhatArrived)
{
    DecodeBounds noTime;
    noTime.time = std::chrono::steady_clock::duration::zero();
    for (const JpegKind kind : {JpegKind::Baseline, JpegKind::Progressive}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const Bytes jpeg = test::MakeTexturedJpeg(1000, 500, kind, 9);
        const test::WholePicture whole = test::DecodeWhole(jpeg);
        const DecodedPicture decoded = DecodeJpeg(jpeg, noTime);
        ASSERT_EQ(decoded.width, 460);
        ASSERT_EQ(decoded.height, 215);
        // The first row always comes; a progressive picture's from its first
        // scan only (the average colour of each block), so near the whole.
        const int first = DifferenceFromWhole(decoded, whole, 0, 1);
        if (kind == JpegKind::Baseline)
            EXPECT_EQ(first, 0);
        else
            EXPECT_LT(first, 140) << "not the picture's colours";
        EXPECT_FALSE(RowsBlack(decoded, 0, 1));
        EXPECT_TRUE(RowsBlack(decoded, 1, 215));
    }
}

}  // namespace
}  // namespace orrindale
