/*
 * Produces header-sized JPEGs through the shared textured fixture and wraps JPEG bytes in a loaded
 * HeaderPicture.
 */
#include "HeaderPictures.h"

#include "JpegFixtures.h"

namespace orrindale::test {

Bytes MakeHeaderJpeg(int seed, bool progressive)
{
    return MakeTexturedJpeg(kHeaderWidth, kHeaderHeight, progressive ? JpegKind::Progressive : JpegKind::Baseline,
                            seed);
}

HeaderPicture Loaded(const Bytes& jpeg)
{
    HeaderPicture picture;
    picture.Load(jpeg);
    return picture;
}

}  // namespace orrindale::test
