#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <windows.h>

#include "HandOver.h"
#include "WindowThread.h"

// The hand-over's receiver on the message queue of the thread that makes it:
// a take is a message posted to a message-only window of its own, the
// follow-ups that window's timer. Destroying it closes the receiver's way in,
// then destroys the takes still queued unread, which wakes any run waiting for
// the window. Destroy it before window.
class Win32HandOverReceiver final : public WindowThread {
public:
    explicit Win32HandOverReceiver(orrindale::WindowOperations& window);
    ~Win32HandOverReceiver();
    Win32HandOverReceiver(const Win32HandOverReceiver&) = delete;
    Win32HandOverReceiver& operator=(const Win32HandOverReceiver&) = delete;

    HandOverReceiver& Receiver() noexcept { return receiver_; }
    std::shared_ptr<HandOverChannel> Channel() const { return receiver_.Channel(); }
    void MirrorFolder(std::string text) { receiver_.MirrorFolder(std::move(text)); }

    void Wake(std::unique_ptr<HandOverTake> take) override;
    void StartFollowUps(std::chrono::milliseconds interval) override;
    void StopFollowUps() override;

private:
    // The message-only window the takes are posted to. Its end destroys what
    // is still queued for it, then the window.
    class MessageWindow {
    public:
        explicit MessageWindow(Win32HandOverReceiver& owner);
        ~MessageWindow();
        MessageWindow(const MessageWindow&) = delete;
        MessageWindow& operator=(const MessageWindow&) = delete;
        HWND Handle() const noexcept { return handle_; }

    private:
        HWND handle_ = nullptr;
    };

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    MessageWindow messages_{*this};
    bool followingUp_ = false;
    // Last, so that it goes first: its end closes the way in before the
    // message window destroys what is queued.
    HandOverReceiver receiver_;
};
