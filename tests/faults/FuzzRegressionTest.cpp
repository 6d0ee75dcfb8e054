// The fuzz targets' checks in the ordinary builds: every seed, and every input
// a fuzzer ever crashed on (tests/regression/<target>/*.hex), must keep the
// promises the targets check.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "HttpExchange.h"
#include "PictureChecks.h"
#include "ReaderChecks.h"
#include "Seeds.h"

namespace orrindale {
namespace {

namespace fs = std::filesystem;

// A hex file: pairs of hex digits, with whitespace anywhere and '#' starting a
// comment up to the end of the line.
Bytes ReadHex(const fs::path& path)
{
    std::ifstream in(path);
    Bytes bytes;
    std::string line;
    int high = -1;
    while (std::getline(in, line)) {
        for (const char c : line.substr(0, line.find('#'))) {
            if (std::isspace(static_cast<unsigned char>(c)))
                continue;
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                throw std::runtime_error(path.string() + ": not a hex digit: " + c);
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
            if (high < 0) {
                high = digit;
            } else {
                bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
                high = -1;
            }
        }
    }
    if (high >= 0)
        throw std::runtime_error(path.string() + ": an odd number of hex digits");
    return bytes;
}

using Check = void (*)(std::span<const std::uint8_t>);

// Runs check on input; a broken promise or any exception fails the test.
void Replay(Check check, const std::string& name, const Bytes& input)
{
    SCOPED_TRACE(name);
    try {
        check(input);
    } catch (const std::exception& failure) {
        ADD_FAILURE() << failure.what();
    }
}

TEST(FuzzRegressionTest, SeedsAndRecordedInputsKeepThePromises)
{
    for (const auto& seed : fuzz::HttpSeeds())
        Replay(fuzz::CheckHttpExchange, "seed " + seed.name, seed.bytes);
    for (const auto& seed : fuzz::ReaderSeeds())
        Replay(fuzz::CheckResponseReader, "seed " + seed.name, seed.bytes);
    for (const auto& seed : fuzz::PictureSeeds()) {
        Replay(fuzz::CheckHeaderLoad, "seed " + seed.name, seed.bytes);
        Replay(fuzz::CheckDecode, "seed " + seed.name, seed.bytes);
    }

    const std::pair<const char*, Check> targets[] = {
        {"http_response_fuzz", fuzz::CheckHttpExchange},
        {"response_reader_fuzz", fuzz::CheckResponseReader},
        {"header_picture_fuzz", fuzz::CheckHeaderLoad},
        {"jpeg_decode_fuzz", fuzz::CheckDecode},
    };
    const fs::path root = ORRINDALE_REGRESSION_DIR;
    for (const auto& [target, check] : targets) {
        const fs::path folder = root / target;
        if (!fs::is_directory(folder))
            continue;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".hex")
                Replay(check, std::string(target) + "/" + entry.path().filename().string(), ReadHex(entry.path()));
    }
}

}  // namespace
}  // namespace orrindale
