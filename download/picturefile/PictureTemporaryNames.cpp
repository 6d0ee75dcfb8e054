// The temporary names of the picture writer, on every system alike.
#include "PictureTemporaryNames.h"

#include "PictureTemporary.h"

namespace orrindale {

namespace {

// What marks a temporary file as the program's own: ".<name>" + this + random.
constexpr std::string_view kTemporaryMark = ".orrindale-";
constexpr std::size_t kRandomLength = 10;
constexpr std::string_view kRandomAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string TemporaryRandomPart(std::uint64_t value)
{
    // 36^10 is below 2^64: each character takes its own part of the value.
    std::string part(kRandomLength, '\0');
    for (char& c : part) {
        c = kRandomAlphabet[value % kRandomAlphabet.size()];
        value /= kRandomAlphabet.size();
    }
    return part;
}

std::string TemporaryPath(std::string_view folder, std::string_view name, std::string_view random)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size() + kTemporaryMark.size() + random.size());
    path += folder;
    path += '.';
    path += name;
    path += kTemporaryMark;
    path += random;
    return path;
}

std::string_view PictureOfTemporaryName(std::string_view name)
{
    const auto mark = name.rfind(kTemporaryMark);
    if (name.empty() || name.front() != '.' || mark == std::string_view::npos || mark < 2)
        return {};
    const std::string_view random = name.substr(mark + kTemporaryMark.size());
    if (random.size() != kRandomLength || random.find_first_not_of(kRandomAlphabet) != std::string_view::npos)
        return {};
    return name.substr(1, mark - 1);
}

bool IsPictureTemporaryName(std::string_view name)
{
    return !PictureOfTemporaryName(name).empty();
}

}  // namespace orrindale
