#include "HeaderPictures.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "JpegSupport.h"

namespace orrindale::test {

namespace {

// One libjpeg compressor writing to a buffer that libjpeg allocates.
struct Compression {
    JpegErrorTrap trap;
    jpeg_compress_struct info{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    Bytes row;

    Compression() { info.err = trap.Install(); }
    ~Compression()
    {
        jpeg_destroy_compress(&info);
        std::free(out);
    }
    Compression(const Compression&) = delete;
    Compression& operator=(const Compression&) = delete;
};

// A cheap, well-mixed hash: the picture's grain.
std::uint32_t Mix(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

std::uint8_t Clamp(int value) { return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Broad colour bands with a seeded tint, under a fine grain that libjpeg cannot
// squeeze away: what a photo-like header costs.
void FillRow(Bytes& row, int y, int seed)
{
    std::uint8_t* sample = row.data();
    const int tint = (seed * 53) % 128;
    for (int x = 0; x < kHeaderWidth; ++x) {
        const std::uint32_t grain = Mix(static_cast<std::uint32_t>(y * kHeaderWidth + x) ^ (static_cast<std::uint32_t>(seed) * 0x9e3779b9U));
        const int band = ((x / 23 + y / 17 + seed) % 5) * 24;
        const int noise = static_cast<int>(grain & 0x3F) - 32;
        *sample++ = Clamp(x * 255 / (kHeaderWidth - 1) / 2 + band + noise);
        *sample++ = Clamp(y * 255 / (kHeaderHeight - 1) / 2 + tint + static_cast<int>((grain >> 8) & 0x3F) - 32);
        *sample++ = Clamp(tint + band + static_cast<int>((grain >> 16) & 0x3F) - 32);
    }
}

// The setjmp lives here, apart from every object libjpeg's error can leave behind.
bool Compress(Compression& c, int seed, bool progressive)
{
    if (setjmp(c.trap.jump) != 0)
        return false;
    jpeg_create_compress(&c.info);
    jpeg_mem_dest(&c.info, &c.out, &c.size);
    c.info.image_width = kHeaderWidth;
    c.info.image_height = kHeaderHeight;
    c.info.input_components = 3;
    c.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, 85, TRUE);
    if (progressive)
        jpeg_simple_progression(&c.info);
    c.row.resize(static_cast<std::size_t>(kHeaderWidth) * 3);
    jpeg_start_compress(&c.info, TRUE);
    for (int y = 0; y < kHeaderHeight; ++y) {
        FillRow(c.row, y, seed);
        JSAMPROW row = c.row.data();
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

}  // namespace

Bytes MakeHeaderJpeg(int seed, bool progressive)
{
    Compression c;
    if (!Compress(c, seed, progressive))
        throw std::runtime_error("libjpeg could not make a header picture: JPEG error #" + std::to_string(c.trap.code));
    return Bytes(c.out, c.out + c.size);
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orrindale::test
