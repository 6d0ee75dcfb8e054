#include "HeaderPicture.h"

#include <charconv>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "JpegSupport.h"

namespace orrindale {

namespace {

// What stands between a picture's folder and its name: the system's own.
#ifdef _WIN32
constexpr char kFolderSeparator = '\\';
#else
constexpr char kFolderSeparator = '/';
#endif

// What Load keeps from a JPEG's header.
struct HeaderFacts {
    int width = 0;
    int height = 0;
    bool grayscale = false;
    bool progressive = false;
};

// Reads the header only; the scans are left for the preview's decoder.
// False when libjpeg gave up (its code is in jpeg.ErrorCode()).
bool ReadHeader(JpegDecompressor& jpeg, HeaderFacts& facts)
{
    if (setjmp(jpeg.ErrorJump()) != 0)
        return false;
    jpeg.Open();
    j_decompress_ptr info = jpeg.Info();
    jpeg_read_header(info, TRUE);  // a file of tables alone is an error
    facts.width = static_cast<int>(info->image_width);
    facts.height = static_cast<int>(info->image_height);
    facts.grayscale = info->jpeg_color_space == JCS_GRAYSCALE;
    facts.progressive = info->progressive_mode || jpeg_has_multiple_scans(info);
    return true;
}

}  // namespace

void HeaderPicture::Load(Bytes body)
{
    HeaderFacts facts;
    if (!body.empty()) {
        JpegDecompressor jpeg(body);
        if (!ReadHeader(jpeg, facts))
            throw EJPEG(jpeg.ErrorCode());
    }
    // Nothing below can fail but the allocation, and the picture is only
    // changed once everything is in hand.
    std::shared_ptr<const Bytes> data;
    if (!body.empty())
        data = std::make_shared<const Bytes>(std::move(body));
    data_ = std::move(data);
    width_ = facts.width;
    height_ = facts.height;
    grayscale_ = facts.grayscale;
    progressive_ = facts.progressive;
}

const Bytes& HeaderPicture::Data() const noexcept
{
    static const Bytes none;
    return data_ ? *data_ : none;
}

bool Exists(const std::string& path)
{
    // The path's text is UTF-8 (on Windows a plain string would be read in
    // the ANSI code page).
    const std::u8string_view utf8(reinterpret_cast<const char8_t*>(path.data()), path.size());
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(utf8), error);
}

std::string PicturePath(const std::string& folder, std::int32_t appid)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, appid).ptr;
    std::string path;
    path.reserve(folder.size() + 1 + static_cast<std::size_t>(end - digits) + 4);
    path += folder;
    path += kFolderSeparator;
    path.append(digits, end);
    path += ".jpg";
    return path;
}

}  // namespace orrindale
