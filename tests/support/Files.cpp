/*
 * Reads and writes whole files for tests and gives them a temporary folder that goes away with its
 * object. The text functions go through the same binary streams as the byte ones, so line ends are
 * not converted. Failures are thrown, except in TempFolder's destructor, which ignores them.
 */
#include "Files.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace orrindale::test {

namespace {

void Write(const fs::path& path, const char* data, std::size_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    // The stream buffers, so a write error may show only at the flush; a file that did not open is
    // caught here too, as the stream's error state lasts.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const fs::path& path)
{
    const Bytes bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    Write(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void WriteText(const fs::path& path, std::string_view text)
{
    Write(path, text.data(), text.size());
}

std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    // Lists this folder alone, not those inside it, and in no set order, hence the sort.
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TempFolder::TempFolder(std::string_view prefix)
{
#ifdef _WIN32
    // Windows has no mkdtemp: a random name, made only where nothing has it.
    std::random_device random;
    std::mt19937_64 names((std::uint64_t{random()} << 32) ^ random() ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = fs::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(names()));
        // False means that a folder of this name exists, so another name is tried.
        if (fs::create_directory(path)) {
            path_ = path;
            return;
        }
    }
    throw std::runtime_error("no fresh temporary folder");
#else
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X in the string itself, so pattern must be writable and holds the
    // real path only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
#endif
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // remove_all cannot list or empty a folder its owner has no rights to, so they come back
    // first. The error_code overloads keep both calls from throwing out of the destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

}  // namespace orrindale::test
