#include "ProgressBar.h"

#include <QTimerEvent>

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
    rules_.SetRange(minimum, maximum);
    // A new range redraws the whole bar anyway: show the position with it.
    frame_.stop();
    QProgressBar::setRange(minimum, maximum);
    showPosition();
}

void ProgressBar::setPosition(std::int32_t position)
{
    rules_.SetPosition(position);
    positionMoved();
}

void ProgressBar::stepIt()
{
    rules_.StepIt();
    positionMoved();
}

void ProgressBar::positionMoved()
{
    if (!frame_.isActive())
        frame_.start(kFrameInterval, Qt::CoarseTimer, this);
}

void ProgressBar::showPosition()
{
    QProgressBar::setValue(rules_.Position());
}

void ProgressBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != frame_.timerId())
        return QProgressBar::timerEvent(event);
    frame_.stop();
    showPosition();
}
