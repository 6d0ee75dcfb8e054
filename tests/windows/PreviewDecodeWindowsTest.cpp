// The preview's decode in the Windows build (libjpeg-turbo cross-built with
// its SIMD code, in a 32-bit process): pictures of the JPEG tools decode to
// exactly the pixels that the build machine's libjpeg gives, and a picture
// that claims more than the memory allows does not decode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Files.h"
#include "JpegDecode.h"
#include "JpegFixtures.h"

namespace fs = std::filesystem;
using namespace orrindale;

namespace {

// Where make_decode_fixtures.sh put the pictures and their reference decodes.
fs::path Fixtures()
{
    const char* folder = std::getenv("ORRINDALE_DECODE_FIXTURES");
    if (folder == nullptr)
        throw std::runtime_error("ORRINDALE_DECODE_FIXTURES is not set (CTest sets it)");
    return folder;
}

// A binary PPM ("P6", maxval 255) as RGB rows.
struct Ppm {
    int width = 0;
    int height = 0;
    Bytes rgb;
};

Ppm ReadPpm(const fs::path& path)
{
    const Bytes file = test::ReadFile(path);
    const std::string text(file.begin(), file.end());
    std::size_t at = 0;
    std::string fields[4];
    for (std::string& field : fields) {
        at = text.find_first_not_of(" \t\r\n", at);
        const std::size_t end = text.find_first_of(" \t\r\n", at);
        if (at == std::string::npos || end == std::string::npos)
            throw std::runtime_error("not a PPM: " + path.string());
        field = text.substr(at, end - at);
        at = end + 1;  // one white-space character ends the header
    }
    if (fields[0] != "P6" || fields[3] != "255")
        throw std::runtime_error("not a PPM of bytes: " + path.string());
    Ppm ppm{std::stoi(fields[1]), std::stoi(fields[2]),
            Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.end())};
    if (ppm.rgb.size() != static_cast<std::size_t>(ppm.width) * ppm.height * 3)
        throw std::runtime_error("a PPM cut short: " + path.string());
    return ppm;
}

DecodeBounds Untimed()
{
    DecodeBounds bounds;
    bounds.time = std::chrono::hours(1);
    return bounds;
}

}  // namespace

TEST(PreviewDecodeWindows, PicturesOfTheJpegToolsDecodeToTheBuildMachinesPixels)
{
    for (const char* name : {"progressive", "progressive-full-colour", "baseline-restarts"}) {
        SCOPED_TRACE(name);
        const Bytes jpeg = test::ReadFile(Fixtures() / (std::string(name) + ".jpg"));
        const Ppm reference = ReadPpm(Fixtures() / (std::string(name) + ".ppm"));
        const DecodedPicture decoded = DecodeJpeg(jpeg, Untimed());
        ASSERT_EQ(decoded.width, 460);
        ASSERT_EQ(decoded.height, 215);
        int differing = 0;
        for (int y = 0; y < decoded.height; ++y)
            for (int i = 0; i < decoded.width * 3; ++i)
                differing += decoded.rgb[static_cast<std::size_t>(y) * decoded.width * 3 + i] !=
                             reference.rgb[static_cast<std::size_t>(y) * reference.width * 3 + i];
        EXPECT_EQ(differing, 0);

        // Within the preview's own time too, it shows.
        EXPECT_EQ(DecodeJpeg(jpeg).height, 215);
    }
}

TEST(PreviewDecodeWindows, PicturesThatClaimTooMuchForTheMemoryDoNotDecode)
{
    const struct {
        const char* name;
        Bytes jpeg;
        int height;  // of the decoded picture; 0 when it does not decode
    } cases[] = {
        {"progressive 65500 x 65500", test::MakeClaimingJpeg(65500, 65500), 0},
        {"progressive 3000 x 2000 (34 MiB)", test::MakeClaimingJpeg(3000, 2000), 0},
        {"baseline 65500 x 65500, row by row", test::MakeClaimingJpeg(65500, 65500, test::JpegKind::Baseline), 215},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedPicture decoded = DecodeJpeg(c.jpeg, Untimed());
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_EQ(decoded.rgb.size(), static_cast<std::size_t>(decoded.width) * decoded.height * 3);
    }
}
