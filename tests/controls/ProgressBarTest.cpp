/*
 * Checks a ProgressBar's range, position and stepping, and when a change is drawn. The bar's own
 * value() follows each call at once, while the value held by the QProgressBar beneath may lag
 * until the event loop runs. Each test builds its own bar, so none depends on another.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QTest>

#include "ProgressBar.h"
#include "Failures.h"

namespace {

TEST(ProgressBar, StartsAtZeroOfZeroToHundredWithStepOne)
{
    ProgressBar bar;
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 100);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.step(), 1);
    EXPECT_FALSE(bar.isTextVisible());
}

TEST(ProgressBar, RefusesARangeWhoseMaximumIsBelowItsMinimum)
{
    ProgressBar bar;
    bar.setRange(10, 20);
    bar.setPosition(15);
    // The throw must leave all three values as they were, not a half-set range.
    EXPECT_THROW(bar.setRange(5, 4), orrindale::EInvalidOperation);
    EXPECT_EQ(bar.minimum(), 10);
    EXPECT_EQ(bar.maximum(), 20);
    EXPECT_EQ(bar.value(), 15);

    bar.setRange(7, 7);  // a single value is a range
    EXPECT_EQ(bar.minimum(), 7);
    EXPECT_EQ(bar.maximum(), 7);
    bar.setRange(1, 999999);
    EXPECT_EQ(bar.maximum(), 999999);
}

TEST(ProgressBar, PositionStaysInsideTheRange)
{
    ProgressBar bar;
    bar.setRange(1, 999999);
    bar.setPosition(999999);
    EXPECT_EQ(bar.value(), 999999);
    bar.setRange(1, 3);  // the old position is pulled into the new range
    EXPECT_EQ(bar.value(), 3);
    bar.setPosition(5);
    EXPECT_EQ(bar.value(), 3);
    bar.setPosition(-5);
    EXPECT_EQ(bar.value(), 1);
}

TEST(ProgressBar, SteppingPastTheMaximumStartsAgainFromTheMinimum)
{
    ProgressBar bar;
    bar.setRange(5, 7);
    bar.setPosition(5);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        bar.stepIt();
        seen.push_back(bar.value());
    }
    EXPECT_EQ(seen, (std::vector<int>{6, 7, 5, 6}));

    // A step from 3 gives 4, past the maximum, so the bar wraps back to 3.
    bar.setRange(3, 3);
    bar.stepIt();
    EXPECT_EQ(bar.value(), 3);

    bar.setRange(1, 999999);
    bar.setPosition(999990);
    bar.setStep(5);
    bar.stepIt();
    EXPECT_EQ(bar.value(), 999995);
    // 999995 + 5 is 1000000, one past the maximum; the wrap goes to the minimum itself and carries
    // no excess over.
    bar.stepIt();
    EXPECT_EQ(bar.value(), 1);
}

TEST(ProgressBar, DrawsTheLatestPositionOnceAFrameHasPassed)
{
    ProgressBar bar;
    bar.setRange(1, 100000);
    // value() called through the base type reads what QProgressBar holds, not the newest position.
    const QProgressBar& drawn = bar;
    EXPECT_EQ(drawn.value(), 1);
    for (int i = 0; i < 5000; ++i)
        bar.stepIt();
    EXPECT_EQ(bar.value(), 5001);
    EXPECT_EQ(drawn.value(), 1);  // thousands of steps, not one repaint yet
    // Waiting runs the event loop, which the stepping loop never did, so the delayed draw can
    // happen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawn.value() == 5001; }, 1000));

    bar.setPosition(7);
    bar.setRange(10, 20);  // a new range shows the position pulled into it at once
    EXPECT_EQ(drawn.value(), 10);
    EXPECT_EQ(bar.value(), 10);
}

}  // namespace
