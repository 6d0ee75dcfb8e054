#pragma once
#include <cstdint>
#include <memory>

#include <windows.h>

#include "AccessibleAnnotation.h"
#include "ProgressBarRules.h"
#include "WindowSubclass.h"

// A smooth progress bar with a step of its own, over ProgressBarRules: its
// rules are the run's, not the native bar's (PBM_STEPIT would carry the
// excess over the maximum instead of starting again from the minimum).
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
    void SetStep(std::int32_t step) noexcept { rules_.SetStep(step); }
    // Adds the step to the position; past either end it starts again from the other.
    void StepIt();

    std::int32_t Position() const noexcept { return rules_.Position(); }
    std::int32_t Step() const noexcept { return rules_.Step(); }
    std::int32_t Minimum() const noexcept { return rules_.Minimum(); }
    std::int32_t Maximum() const noexcept { return rules_.Maximum(); }

private:
    // The position moved: the native bar follows at the next frame.
    void PositionMoved();
    void ShowPosition();

    std::shared_ptr<AccessibleAnnotation> accessible_;
    HWND handle_;
    WindowSubclass subclass_;
    ProgressBarRules rules_;
    bool framePending_ = false;
};
