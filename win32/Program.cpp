// The Win32 program's start-up: the common controls, COM for the shell's
// parts (the folder dialog, completion of folder names), the window, and its
// message loop until the window is closed. Nothing is kept between starts.
#include <memory>

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include "Main.h"

namespace {

// COM on this thread for as long as the program runs; the folder dialog's
// newer style needs OLE's, not just COM's.
class OleSession {
public:
    OleSession() : started_(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleSession()
    {
        if (started_)
            OleUninitialize();
    }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;

private:
    bool started_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);
    const OleSession ole;

    // The program's name, "Orrindale", is its version information's; the
    // taskbar names a window by its caption.
    auto form = std::make_unique<TForm1>(instance);
    Form1 = form.get();
    ShowWindow(form->Handle(), showCommand);
    UpdateWindow(form->Handle());

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, Shift+Tab and Enter as in a dialog.
        if (IsWindow(form->Handle()) && IsDialogMessageW(form->Handle(), &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    Form1 = nullptr;
    return static_cast<int>(message.wParam);
}
