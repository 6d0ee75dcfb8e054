#include "ProgressBar.h"

#include <algorithm>

#include <QTimerEvent>

#include "Failures.h"

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    // It shows no focus and nothing in it answers a key: Tab passes it by.
    setFocusPolicy(Qt::NoFocus);
    QProgressBar::setRange(0, 100);
    showPosition();
}

void ProgressBar::setRange(std::int32_t minimum, std::int32_t maximum)
{
    if (maximum < minimum)
        throw orrindale::EInvalidOperation("progress bar range out of order");
    // A new range redraws the whole bar anyway: show the position with it.
    frame_.stop();
    position_ = std::clamp(position_, minimum, maximum);
    QProgressBar::setRange(minimum, maximum);
    showPosition();
}

void ProgressBar::setPosition(std::int32_t position)
{
    moveTo(std::clamp(position, minimum(), maximum()));
}

void ProgressBar::stepIt()
{
    // 64 bits, so that a large step near the ends of int cannot overflow.
    const std::int64_t next = std::int64_t{position_} + step_;
    if (next > maximum())
        moveTo(minimum());
    else if (next < minimum())
        moveTo(maximum());
    else
        moveTo(static_cast<std::int32_t>(next));
}

void ProgressBar::moveTo(std::int32_t position)
{
    position_ = position;
    if (!frame_.isActive())
        frame_.start(kFrameInterval, Qt::CoarseTimer, this);
}

void ProgressBar::showPosition()
{
    QProgressBar::setValue(position_);
}

void ProgressBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != frame_.timerId())
        return QProgressBar::timerEvent(event);
    frame_.stop();
    showPosition();
}
