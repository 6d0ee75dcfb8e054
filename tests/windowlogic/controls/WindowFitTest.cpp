#include <gtest/gtest.h>

#include <vector>

#include "WindowFit.h"

namespace {

TEST(WindowFit, AWindowMovesJustFarEnoughToLieWithinItsArea)
{
    struct Case {
        int start, length, areaStart, areaLength, placed;
    };
    const std::vector<Case> cases = {
        {321, 870, 0, 1920, 321},     // fits where it is
        {321, 870, 0, 1024, 154},     // in from the far end
        {-40, 870, 0, 1024, 0},       // in from the near end
        {321, 1100, 0, 1024, 0},      // longer than the area: its start
        {500, 870, 1920, 1280, 1920}, // an area of another screen
        {321, 870, 0, 0, 321},        // an empty area leaves it
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceAlong(c.start, c.length, c.areaStart, c.areaLength), c.placed)
            << c.start << "+" << c.length << " in " << c.areaStart << "+" << c.areaLength;
}

}  // namespace
