#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"

namespace orrindale::test {

// The bytes of the file at path; throws when it cannot be read.
Bytes ReadFile(const std::filesystem::path& path);
// The same, as text.
std::string ReadText(const std::filesystem::path& path);

// Writes bytes to path, creating the folders on the way; throws on failure.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
void WriteText(const std::filesystem::path& path, std::string_view text);

// The names in folder, sorted: what a run or a write left behind there.
std::vector<std::string> Entries(const std::filesystem::path& folder);

// A fresh folder of its own under the system's temporary folder, removed with
// everything in it at the end (even when a test took its permissions away).
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "orrindale");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace orrindale::test
