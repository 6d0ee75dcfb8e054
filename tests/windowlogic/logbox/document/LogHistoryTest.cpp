// The undo history's bounds, without a widget.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "LogHistory.h"

namespace {

// A change that took text: one line of bytes bytes.
LogDocument::Change Removed(std::size_t bytes)
{
    const std::string line(bytes, 'x');
    const std::string_view one[] = {line};
    return {{0, 0}, {0, 0}, LogLines::Of(one)};
}

TEST(LogHistory, KeepsTheNewestStepsWithinItsBounds)
{
    LogHistory history;
    for (std::size_t i = 0; i < LogHistory::kMaxSteps + 50; ++i)
        history.record(Removed(10), LogHistory::Kind::Other);
    EXPECT_EQ(history.steps(), LogHistory::kMaxSteps);

    const std::size_t large = LogHistory::kMaxBytes / 4;
    for (int i = 0; i < 10; ++i)
        history.record(Removed(large), LogHistory::Kind::Other);
    EXPECT_LE(history.bytes(), LogHistory::kMaxBytes);
    EXPECT_GE(history.steps(), 3u);
    EXPECT_LT(history.steps(), 10u);

    // The newest step stays, however large.
    history.record(Removed(2 * LogHistory::kMaxBytes), LogHistory::Kind::Other);
    EXPECT_EQ(history.steps(), 1u);
    EXPECT_GT(history.bytes(), 2 * LogHistory::kMaxBytes);
    EXPECT_TRUE(history.canUndo());
}

}  // namespace
