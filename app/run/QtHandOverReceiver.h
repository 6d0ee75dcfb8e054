#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <QBasicTimer>
#include <QObject>

#include "HandOver.h"
#include "WindowThread.h"

class QEvent;
class QTimerEvent;

// The hand-over's receiver on Qt's event loop: a take is a posted event, the
// follow-ups a timer, both on the thread this object lives on. Destroying it
// closes the receiver's way in, then Qt drops the events still queued for it,
// which wakes any run waiting for the window. Destroy it before window.
class QtHandOverReceiver final : public QObject, public WindowThread {
public:
    explicit QtHandOverReceiver(orrindale::WindowOperations& window, QObject* parent = nullptr);

    HandOverReceiver& Receiver() noexcept { return receiver_; }
    std::shared_ptr<HandOverChannel> Channel() const { return receiver_.Channel(); }
    void MirrorFolder(std::string text) { receiver_.MirrorFolder(std::move(text)); }

    void Wake(std::unique_ptr<HandOverTake> take) override;
    void StartFollowUps(std::chrono::milliseconds interval) override;
    void StopFollowUps() override;

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer followUpTimer_;
    // Last, so that it goes first: its end stops the timer above and closes
    // the way in before ~QObject drops what is queued.
    HandOverReceiver receiver_;
};
