#pragma once
#include <filesystem>

#include "Bytes.h"

namespace orrindale::test {

// The store's header pictures are 460 × 215.
constexpr int kHeaderWidth = 460;
constexpr int kHeaderHeight = 215;

// A header picture made at test time: 460 × 215, detailed enough to weigh
// tens of kilobytes as the store's do, and different for every seed.
Bytes MakeHeaderJpeg(int seed, bool progressive);

// Writes bytes to path, creating the folders on the way; throws on failure.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// The bytes of the file at path; throws when it cannot be read.
Bytes ReadFile(const std::filesystem::path& path);

}  // namespace orrindale::test
