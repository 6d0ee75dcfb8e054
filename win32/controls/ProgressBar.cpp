#include "ProgressBar.h"

#include <algorithm>

#include <commctrl.h>

#include "ChildWindow.h"
#include "Failures.h"

namespace {

constexpr UINT_PTR kProgressFrameTimer = 1;

}  // namespace

ProgressBar::ProgressBar(HWND parent, int controlId, const RECT& place)
    : accessible_(std::make_shared<AccessibleAnnotation>()),
      handle_(MakeChildWindow(0, PROGRESS_CLASSW, L"", PBS_SMOOTH, place, parent, controlId)),
      subclass_(handle_, [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
          if (message == WM_TIMER && wParam == kProgressFrameTimer) {
              ShowPosition();
              return 0;
          }
          if (message == WM_GETOBJECT)
              return AnswerGetObject(window, wParam, lParam, accessible_);
          return std::nullopt;
      })
{
    accessible_->name = L"Progress";
    SendMessageW(handle_, PBM_SETRANGE32, 0, 100);
    SendMessageW(handle_, PBM_SETSTEP, 1, 0);
    ShowPosition();
}

void ProgressBar::SetRange(std::int32_t minimum, std::int32_t maximum)
{
    if (maximum < minimum)
        throw orrindale::EInvalidOperation("progress bar range out of order");
    minimum_ = minimum;
    maximum_ = maximum;
    position_ = std::clamp(position_, minimum, maximum);
    // A new range redraws the whole bar anyway: show the position with it.
    SendMessageW(handle_, PBM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
    ShowPosition();
}

void ProgressBar::SetPosition(std::int32_t position)
{
    MoveTo(std::clamp(position, minimum_, maximum_));
}

void ProgressBar::StepIt()
{
    // 64 bits, so that a large step near the ends of int cannot overflow.
    const std::int64_t next = std::int64_t{position_} + step_;
    if (next > maximum_)
        MoveTo(minimum_);
    else if (next < minimum_)
        MoveTo(maximum_);
    else
        MoveTo(static_cast<std::int32_t>(next));
}

void ProgressBar::MoveTo(std::int32_t position)
{
    position_ = position;
    if (!framePending_ && SetTimer(handle_, kProgressFrameTimer, kFrameInterval, nullptr) != 0)
        framePending_ = true;
    else if (!framePending_)
        ShowPosition();
}

void ProgressBar::ShowPosition()
{
    if (framePending_)
        KillTimer(handle_, kProgressFrameTimer);
    framePending_ = false;
    SendMessageW(handle_, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}
