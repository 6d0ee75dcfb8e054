// The progress bar's rules, which are the run's, and the native bar following them.
#include <cstdint>
#include <limits>
#include <vector>

#include <windows.h>
#include <commctrl.h>

#include "Failures.h"
#include "WindowTestKit.h"

namespace {

using ProgressBarTest = FormTest;

std::int32_t NativePosition(const ProgressBar& bar)
{
    return static_cast<std::int32_t>(SendMessageW(bar.Handle(), PBM_GETPOS, 0, 0));
}

TEST_F(ProgressBarTest, ARangeOutOfOrderIsRefusedAndLeavesTheBarAsItWas)
{
    form->SetProgressRange(10, 20);
    form->SetProgressPosition(15);
    EXPECT_THROW(form->SetProgressRange(30, 29), orrindale::EInvalidOperation);
    EXPECT_EQ(form->JvProgressBar1.Minimum(), 10);
    EXPECT_EQ(form->JvProgressBar1.Maximum(), 20);
    EXPECT_EQ(form->JvProgressBar1.Position(), 15);
    EXPECT_EQ(SendMessageW(form->JvProgressBar1.Handle(), PBM_GETRANGE, TRUE, 0), 10);
    EXPECT_EQ(SendMessageW(form->JvProgressBar1.Handle(), PBM_GETRANGE, FALSE, 0), 20);
    // A range of one value is in order.
    EXPECT_NO_THROW(form->SetProgressRange(7, 7));
    EXPECT_EQ(form->JvProgressBar1.Position(), 7);
}

TEST_F(ProgressBarTest, PositionsArePulledIntoTheRange)
{
    form->SetProgressRange(100, 200);
    for (const auto& [set, kept] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {150, 150}, {99, 100}, {201, 200}, {std::numeric_limits<std::int32_t>::min(), 100}}) {
        form->SetProgressPosition(set);
        EXPECT_EQ(form->JvProgressBar1.Position(), kept) << set;
    }
}

TEST_F(ProgressBarTest, SteppingPastTheMaximumStartsAgainFromTheMinimum)
{
    form->SetProgressRange(1, 5);
    form->SetProgressPosition(1);
    form->SetProgressStep(1);
    std::vector<std::int32_t> positions;
    for (int i = 0; i < 6; ++i) {
        form->StepProgress();
        positions.push_back(form->JvProgressBar1.Position());
    }
    EXPECT_EQ(positions, (std::vector<std::int32_t>{2, 3, 4, 5, 1, 2}));
    // A step larger than what is left, and one near the end of int.
    form->SetProgressStep(3);
    form->SetProgressPosition(4);
    form->StepProgress();
    EXPECT_EQ(form->JvProgressBar1.Position(), 1);
    form->SetProgressRange(0, std::numeric_limits<std::int32_t>::max());
    form->SetProgressPosition(std::numeric_limits<std::int32_t>::max() - 1);
    form->SetProgressStep(std::numeric_limits<std::int32_t>::max());
    form->StepProgress();
    EXPECT_EQ(form->JvProgressBar1.Position(), 0);
    // A negative step past the minimum comes round from the maximum.
    form->SetProgressRange(0, 10);
    form->SetProgressPosition(0);
    form->SetProgressStep(-1);
    form->StepProgress();
    EXPECT_EQ(form->JvProgressBar1.Position(), 10);
}

TEST_F(ProgressBarTest, TheNativeBarShowsThePositionWithinAFrame)
{
    form->SetProgressRange(0, 1000);
    for (int i = 0; i < 500; ++i)
        form->StepProgress();
    EXPECT_EQ(form->JvProgressBar1.Position(), 500);
    EXPECT_TRUE(PumpUntil([this] { return NativePosition(form->JvProgressBar1) == 500; }));
    // A new range shows the position at once.
    form->SetProgressRange(0, 100);
    EXPECT_EQ(NativePosition(form->JvProgressBar1), 100);
}

}  // namespace
