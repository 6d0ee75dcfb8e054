#include "HeaderPicture.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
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

// Closes a stdio file that was not closed on purpose.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Creates path, which must not exist yet ("x"), for writing. Null, with errno
// set, when it cannot be created.
File CreateNew(const std::string& path)
{
    errno = 0;
    File file(std::fopen(path.c_str(), "wbx"));
    // Unbuffered, the bytes go to the system in one write, without stdio first
    // asking the file for its block size; a failure here only costs speed.
    if (file)
        static_cast<void>(std::setvbuf(file.get(), nullptr, _IONBF, 0));
    return file;
}

// Writes bytes into the file made at path and closes it; a file that did not
// get all of them is removed.
bool Fill(File file, const std::string& path, const Bytes& bytes)
{
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    written = std::fclose(file.release()) == 0 && written;
    if (!written)
        std::remove(path.c_str());
    return written;
}

// Replaces the file (or whatever else) at path with one holding bytes, through a
// temporary file beside it, so that the earlier file stays whole until the new
// content is complete.
bool Replace(const std::string& path, const Bytes& bytes)
{
    // The name only has to differ from other writers' temporaries of the same
    // target; creation fails rather than reuse a file that exists.
    const auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
                      ^ std::hash<std::thread::id>{}(std::this_thread::get_id());
    for (std::uint64_t attempt = 0; attempt < 8; ++attempt) {
        std::string temporary = path;
        temporary += ".tmp-";
        char digits[20];
        temporary.append(digits, std::to_chars(digits, digits + sizeof digits, seed + attempt, 16).ptr);
        File file = CreateNew(temporary);
        if (!file) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (!Fill(std::move(file), temporary, bytes))
            return false;
        std::error_code error;
        std::filesystem::rename(temporary, path, error);  // a folder is not replaced
        if (error)
            std::remove(temporary.c_str());
        return !error;
    }
    return false;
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
    // A new file is written in place: there is no earlier picture to protect,
    // and it saves the temporary file's rename.
    const Bytes& bytes = Data();
    if (File file = CreateNew(path))
        return Fill(std::move(file), path, bytes);
    if (errno != EEXIST)
        return false;
    return Replace(path, bytes);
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
