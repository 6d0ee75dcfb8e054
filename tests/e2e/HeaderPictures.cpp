/*
 * Builds header-sized test JPEGs from a seed.
 */
#include "HeaderPictures.h"

#include "JpegFixtures.h"

namespace orrindale::test {

// Equal arguments must give equal bytes: a test compares regenerated pictures.
Bytes MakeHeaderJpeg(int seed, bool progressive)
{
    return MakeTexturedJpeg(kHeaderWidth, kHeaderHeight, progressive ? JpegKind::Progressive : JpegKind::Baseline, seed);
}

}  // namespace orrindale::test
