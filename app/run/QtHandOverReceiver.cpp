/*
 * Carries takes and follow-up ticks to a HandOverReceiver through Qt's event loop. Wake wraps a
 * take in a posted event, which event() unwraps on this object's thread, and a basic timer calls
 * FollowUp from StartFollowUps until StopFollowUps.
 */
#include "QtHandOverReceiver.h"

#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>

namespace {

QEvent::Type TakeType()
{
    // Registered once, on first use, so that posting and receiving compare the same number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// A take as a posted event: Qt deletes it unread when its receiver goes, and
// the take's end then answers the run.
class TakeEvent final : public QEvent {
public:
    explicit TakeEvent(std::unique_ptr<HandOverTake> take) : QEvent(TakeType()), take_(std::move(take)) {}
    HandOverTake& Take() noexcept { return *take_; }

private:
    std::unique_ptr<HandOverTake> take_;
};

}  // namespace

QtHandOverReceiver::QtHandOverReceiver(orrindale::WindowOperations& window, QObject* parent)
    : QObject(parent), receiver_(window, *this)
{}

void QtHandOverReceiver::Wake(std::unique_ptr<HandOverTake> take)
{
    auto event = std::make_unique<TakeEvent>(std::move(take));
    QCoreApplication::postEvent(this, event.release());  // Qt owns it from here
}

void QtHandOverReceiver::StartFollowUps(std::chrono::milliseconds interval)
{
    // Starting a running timer again would restart its interval, so repeated calls could keep
    // putting off the tick.
    if (!followUpTimer_.isActive())
        followUpTimer_.start(static_cast<int>(interval.count()), this);
}

void QtHandOverReceiver::StopFollowUps()
{
    followUpTimer_.stop();
}

bool QtHandOverReceiver::event(QEvent* event)
{
    if (event->type() != TakeType())
        return QObject::event(event);
    // The take is lent, not handed over: it ends with the event, which Qt deletes after delivery.
    receiver_.Take(static_cast<TakeEvent*>(event)->Take());
    return true;
}

void QtHandOverReceiver::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != followUpTimer_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    receiver_.FollowUp();
}
