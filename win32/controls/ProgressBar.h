#pragma once
#include <cstdint>
#include <memory>

#include <windows.h>

#include "AccessibleAnnotation.h"
#include "WindowSubclass.h"

// A smooth progress bar with a step of its own. Its rules are the run's, not
// the native bar's: a range whose maximum is below its minimum is refused, a
// position outside the range is pulled into it, and stepping past the
// maximum starts again from the minimum (PBM_STEPIT would carry the excess
// over instead).
//
// A run steps the bar thousands of times a second: the bar keeps its
// position itself and hands it to the native bar at most once every
// kFrameInterval. Position() is always the position.
class ProgressBar {
public:
    static constexpr UINT kFrameInterval = 40;  // ms

    ProgressBar(HWND parent, int controlId, const RECT& place);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    HWND Handle() const noexcept { return handle_; }

    // Throws orrindale::EInvalidOperation when maximum < minimum, leaving the
    // bar as it was. The position is kept, pulled into the new range.
    void SetRange(std::int32_t minimum, std::int32_t maximum);
    void SetPosition(std::int32_t position);
    void SetStep(std::int32_t step) noexcept { step_ = step; }
    // Adds the step to the position; past either end it starts again from the other.
    void StepIt();

    std::int32_t Position() const noexcept { return position_; }
    std::int32_t Step() const noexcept { return step_; }
    std::int32_t Minimum() const noexcept { return minimum_; }
    std::int32_t Maximum() const noexcept { return maximum_; }

private:
    void MoveTo(std::int32_t position);
    void ShowPosition();

    std::shared_ptr<AccessibleAnnotation> accessible_;
    HWND handle_;
    WindowSubclass subclass_;
    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 100;
    std::int32_t step_ = 1;
    std::int32_t position_ = 0;
    bool framePending_ = false;
};
