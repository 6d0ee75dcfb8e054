#include "ProgressBar.h"

#include <commctrl.h>
#include <oleacc.h>

#include "ChildWindow.h"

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
    accessible_->role = ROLE_SYSTEM_PROGRESSBAR;  // wine's own object reads a plain client area
    SendMessageW(handle_, PBM_SETRANGE32, 0, 100);
    SendMessageW(handle_, PBM_SETSTEP, 1, 0);
    ShowPosition();
}

void ProgressBar::SetRange(std::int32_t minimum, std::int32_t maximum)
{
    rules_.SetRange(minimum, maximum);
    // A new range redraws the whole bar anyway: show the position with it.
    SendMessageW(handle_, PBM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
    ShowPosition();
}

void ProgressBar::SetPosition(std::int32_t position)
{
    rules_.SetPosition(position);
    PositionMoved();
}

void ProgressBar::StepIt()
{
    rules_.StepIt();
    PositionMoved();
}

void ProgressBar::PositionMoved()
{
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
    SendMessageW(handle_, PBM_SETPOS, static_cast<WPARAM>(rules_.Position()), 0);
}
