#pragma once
#include <cstdint>

// What the progress bar decides, whatever draws it. Its rules are the run's,
// not a toolkit bar's: a range whose maximum is below its minimum is refused,
// a position outside the range is pulled into it, and a step past either end
// starts again from the other. It starts at 0 of 0..100 with a step of 1.
class ProgressBarRules {
public:
    // Throws orrindale::EInvalidOperation when maximum < minimum, leaving the
    // rules as they were. The position is kept, pulled into the new range.
    void SetRange(std::int32_t minimum, std::int32_t maximum);
    void SetPosition(std::int32_t position);
    void SetStep(std::int32_t step) noexcept { step_ = step; }
    // Adds the step to the position; past either end it starts again from the other.
    void StepIt() noexcept;

    std::int32_t Minimum() const noexcept { return minimum_; }
    std::int32_t Maximum() const noexcept { return maximum_; }
    std::int32_t Position() const noexcept { return position_; }
    std::int32_t Step() const noexcept { return step_; }

private:
    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 100;
    std::int32_t step_ = 1;
    std::int32_t position_ = 0;
};
