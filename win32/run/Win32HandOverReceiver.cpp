#include "Win32HandOverReceiver.h"

namespace {

constexpr wchar_t kClassName[] = L"OrrindaleHandOver";
// A take's message: its lParam is the take, owned by the message until taken.
constexpr UINT kTakeMessage = WM_APP + 1;
constexpr UINT_PTR kFollowUpTimer = 1;

void RegisterClassOnce()
{
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClassName;
        return RegisterClassExW(&windowClass);
    }();
    (void)atom;
}

}  // namespace

Win32HandOverReceiver::MessageWindow::MessageWindow(Win32HandOverReceiver& owner)
{
    RegisterClassOnce();
    handle_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
    if (handle_ == nullptr)
        return;
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&owner));
    SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32HandOverReceiver::WindowProcedure));
}

Win32HandOverReceiver::MessageWindow::~MessageWindow()
{
    if (handle_ == nullptr)
        return;
    KillTimer(handle_, kFollowUpTimer);
    // The takes queued unread: destroyed here, so that the runs waiting for
    // them are told the window went. A destroyed window's messages would be
    // dropped with their takes still owned.
    MSG message;
    while (PeekMessageW(&message, handle_, kTakeMessage, kTakeMessage, PM_REMOVE))
        std::unique_ptr<HandOverTake>(reinterpret_cast<HandOverTake*>(message.lParam));
    SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
}

Win32HandOverReceiver::Win32HandOverReceiver(orrindale::WindowOperations& window) : receiver_(window, *this) {}

Win32HandOverReceiver::~Win32HandOverReceiver() = default;

void Win32HandOverReceiver::Wake(std::unique_ptr<HandOverTake> take)
{
    // PostMessage may be called from any thread; the message is the take's
    // owner from here on. A take that cannot be posted is destroyed unread.
    if (messages_.Handle() != nullptr &&
        PostMessageW(messages_.Handle(), kTakeMessage, 0, reinterpret_cast<LPARAM>(take.get())))
        take.release();
}

void Win32HandOverReceiver::StartFollowUps(std::chrono::milliseconds interval)
{
    if (followingUp_ || messages_.Handle() == nullptr)
        return;
    followingUp_ = SetTimer(messages_.Handle(), kFollowUpTimer, static_cast<UINT>(interval.count()), nullptr) != 0;
}

void Win32HandOverReceiver::StopFollowUps()
{
    if (!followingUp_)
        return;
    KillTimer(messages_.Handle(), kFollowUpTimer);
    followingUp_ = false;
}

LRESULT CALLBACK Win32HandOverReceiver::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<Win32HandOverReceiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kTakeMessage) {
        std::unique_ptr<HandOverTake> take(reinterpret_cast<HandOverTake*>(lParam));
        if (self != nullptr)
            self->receiver_.Take(*take);
        return 0;
    }
    if (message == WM_TIMER && wParam == kFollowUpTimer) {
        if (self != nullptr && self->followingUp_)
            self->receiver_.FollowUp();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
