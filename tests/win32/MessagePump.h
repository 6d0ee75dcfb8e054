#pragma once
#include <chrono>
#include <functional>

#include <windows.h>

namespace orrindale::test {

// Carries out the window thread's messages, as the program's message loop
// does, until done() holds, at most limit; true when it holds. A WM_QUIT ends
// the pumping; it is put back for whoever loops next.
inline bool PumpMessagesUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return done();
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
            if (done())
                return true;
        }
        if (done())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline)
            return false;
        // Sleeps until a message comes, or a millisecond has passed for done().
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
}

// Carries out the messages for the given time.
inline void PumpMessagesFor(std::chrono::milliseconds time)
{
    PumpMessagesUntil([] { return false; }, time);
}

}  // namespace orrindale::test
