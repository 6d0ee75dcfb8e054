#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "Failures.h"
#include "ProgressBarRules.h"

namespace {

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

TEST(ProgressBarRules, StartAtZeroOfZeroToHundredWithStepOne)
{
    const ProgressBarRules bar;
    EXPECT_EQ((std::vector<std::int32_t>{bar.Minimum(), bar.Maximum(), bar.Position(), bar.Step()}),
              (std::vector<std::int32_t>{0, 100, 0, 1}));
}

TEST(ProgressBarRules, ARangeOutOfOrderIsRefusedAndChangesNothing)
{
    ProgressBarRules bar;
    bar.SetRange(10, 20);
    bar.SetPosition(15);
    EXPECT_THROW(bar.SetRange(5, 4), orrindale::EInvalidOperation);
    EXPECT_EQ((std::vector<std::int32_t>{bar.Minimum(), bar.Maximum(), bar.Position()}),
              (std::vector<std::int32_t>{10, 20, 15}));
    // A single value is a range, and the position is pulled into a new one.
    bar.SetRange(7, 7);
    EXPECT_EQ(bar.Position(), 7);
    bar.SetRange(kIntMin, kIntMax);
    EXPECT_EQ(bar.Position(), 7);
}

TEST(ProgressBarRules, APositionIsPulledIntoTheRange)
{
    ProgressBarRules bar;
    bar.SetRange(100, 200);
    for (const auto& [set, kept] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {150, 150}, {99, 100}, {201, 200}, {kIntMin, 100}, {kIntMax, 200}}) {
        bar.SetPosition(set);
        EXPECT_EQ(bar.Position(), kept) << set;
    }
}

TEST(ProgressBarRules, AStepPastEitherEndStartsAgainFromTheOther)
{
    struct Case {
        std::int32_t minimum, maximum, position, step;
        std::vector<std::int32_t> positions;  // after each step
    };
    const std::vector<Case> cases = {
        {5, 7, 5, 1, {6, 7, 5, 6}},
        {3, 3, 3, 1, {3, 3}},
        {1, 999999, 999990, 5, {999995, 1}},
        {1, 5, 4, 3, {1, 4, 1}},  // a step larger than what is left
        {0, 10, 0, -1, {10, 9}},  // a negative step comes round from the maximum
        {0, kIntMax, kIntMax - 1, kIntMax, {0, kIntMax}},  // near the end of int
        {kIntMin, 0, kIntMin + 1, kIntMin, {0, kIntMin}},
    };
    for (const Case& c : cases) {
        ProgressBarRules bar;
        bar.SetRange(c.minimum, c.maximum);
        bar.SetPosition(c.position);
        bar.SetStep(c.step);
        std::vector<std::int32_t> seen;
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            bar.StepIt();
            seen.push_back(bar.Position());
        }
        EXPECT_EQ(seen, c.positions) << c.minimum << ".." << c.maximum << " from " << c.position << " by " << c.step;
    }
}

}  // namespace
