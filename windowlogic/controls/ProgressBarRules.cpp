/*
 * Keeps the position within minimum_..maximum_: setting it or the range clamps it, while stepping
 * past an end wraps it.
 */
#include "ProgressBarRules.h"

#include <algorithm>

#include "Failures.h"

void ProgressBarRules::SetRange(std::int32_t minimum, std::int32_t maximum)
{
    if (maximum < minimum)
        throw orrindale::EInvalidOperation("progress bar range out of order");
    minimum_ = minimum;
    maximum_ = maximum;
    position_ = std::clamp(position_, minimum, maximum);
}

void ProgressBarRules::SetPosition(std::int32_t position)
{
    position_ = std::clamp(position, minimum_, maximum_);
}

void ProgressBarRules::StepIt() noexcept
{
    // 64 bits, so that a large step near the ends of int cannot overflow.
    const std::int64_t next = std::int64_t{position_} + step_;
    // In 0..100 a step of 10 from 95 lands on 0, not on 5: the excess is dropped.
    if (next > maximum_)
        position_ = minimum_;
    else if (next < minimum_)
        position_ = maximum_;
    else
        position_ = static_cast<std::int32_t>(next);
}
