// Writes the fuzz targets' starting inputs: make_seeds <folder> makes
// <folder>/http, <folder>/reader and <folder>/picture (one file per seed, replaced when present).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Seeds.h"

namespace {

// Stops at the first file that cannot be written and returns false; files written before it stay
// in the folder.
bool WriteAll(const std::filesystem::path& folder, const std::vector<orrindale::fuzz::Seed>& seeds)
{
    std::error_code error;
    // The error code overload does not throw. A folder that could not be made shows as a failed
    // write of the first seed.
    std::filesystem::create_directories(folder, error);
    for (const auto& seed : seeds) {
        std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        // Flushing before the test brings out write errors still held in the buffer; a failed open
        // leaves the stream failed too.
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", (folder / seed.name).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // && skips the remaining folders after a failure.
    const bool written = WriteAll(folder / "http", orrindale::fuzz::HttpSeeds()) &&
                         WriteAll(folder / "reader", orrindale::fuzz::ReaderSeeds()) &&
                         WriteAll(folder / "picture", orrindale::fuzz::PictureSeeds());
    return written ? 0 : 1;
}
