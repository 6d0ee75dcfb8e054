#include "HeaderPicture.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "JpegSupport.h"

namespace orrindale {

namespace {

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

// Closes a stdio file on every path out of Write.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Creates a new file beside path, under a name no other file has, and opens
// it for writing. Empty name when it cannot be created.
std::string CreateTemporary(const std::string& path, std::FILE*& file)
{
    // The name only has to differ from other writers' temporaries of the same
    // target; "x" makes creation fail rather than reuse a file that exists.
    const auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
                      ^ std::hash<std::thread::id>{}(std::this_thread::get_id());
    for (std::uint64_t attempt = 0; attempt < 8; ++attempt) {
        std::string name = path;
        name += ".tmp-";
        char digits[20];
        const auto end = std::to_chars(digits, digits + sizeof digits, seed + attempt, 16).ptr;
        name.append(digits, end);
        errno = 0;
        file = std::fopen(name.c_str(), "wbx");
        if (file != nullptr)
            return name;
        if (errno != EEXIST)
            break;
    }
    return {};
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

bool HeaderPicture::Write(const std::string& path) const
{
    // The new content goes to a temporary file that replaces the target only
    // once it is complete, so a failed write leaves an earlier picture intact.
    std::FILE* raw = nullptr;
    const std::string temporary = CreateTemporary(path, raw);
    if (temporary.empty())
        return false;
    std::unique_ptr<std::FILE, FileCloser> file(raw);

    // Unbuffered: the bytes go to the system in one write, without stdio
    // first asking the file for its block size.
    const Bytes& bytes = Data();
    bool written = std::setvbuf(file.get(), nullptr, _IONBF, 0) == 0;
    if (written && !bytes.empty())
        written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    written = std::fclose(file.release()) == 0 && written;

    std::error_code error;
    if (written)
        std::filesystem::rename(temporary, path, error);  // replaces a file, not a folder
    if (!written || error) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool Exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string PicturePath(const std::string& folder, std::int32_t appid)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, appid).ptr;
    std::string path;
    path.reserve(folder.size() + 1 + static_cast<std::size_t>(end - digits) + 4);
    path += folder;
    path += '/';
    path.append(digits, end);
    path += ".jpg";
    return path;
}

}  // namespace orrindale
