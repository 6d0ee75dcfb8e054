#pragma once
#include "Bytes.h"
#include "HeaderPicture.h"

namespace orrindale::test {

// The store's header pictures are 460 × 215.
constexpr int kHeaderWidth = 460;
constexpr int kHeaderHeight = 215;

// A header picture made at test time: 460 × 215, detailed enough to weigh
// tens of kilobytes as the store's do, and different for every seed.
Bytes MakeHeaderJpeg(int seed, bool progressive);

// A picture loaded from jpeg, as a run loads a body.
HeaderPicture Loaded(const Bytes& jpeg);

}  // namespace orrindale::test
