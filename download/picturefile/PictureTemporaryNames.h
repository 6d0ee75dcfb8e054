#pragma once
// The names of the picture writer's temporary files, the same on every
// system: ".<picture's name>.orrindale-<random>", beside the picture. Each
// system's draft makes them from its own random source; the removal of
// leftovers reads them back (PictureOfTemporaryName, PictureTemporary.h).
#include <cstdint>
#include <string>
#include <string_view>

namespace orrindale {

// Fresh random names a draft tries before it gives up (each is made in a way
// that never takes a name already there).
inline constexpr int kTemporaryNameTries = 32;

// The random part of a temporary name, made of a random value: each of its
// characters takes its own part of the value.
std::string TemporaryRandomPart(std::uint64_t value);

// The temporary name for the picture called name in folder (the folder part
// of the picture's path, its final separator included), with random as its
// random part.
std::string TemporaryPath(std::string_view folder, std::string_view name, std::string_view random);

}  // namespace orrindale
