/*
 * Keeps a QProgressBar's value inside its range whatever the caller passes: a reversed range
 * throws, a position is clamped and stepping wraps.
 */
#include "ProgressBar.h"

#include <algorithm>

#include "WindowOperations.h"

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    QProgressBar::setRange(0, 100);
    setValue(0);
}

void ProgressBar::setRange(std::int32_t minimum, std::int32_t maximum)
{
    if (maximum < minimum)
        throw orrindale::EInvalidOperation("progress bar range out of order");
    // Clamped here, since QProgressBar resets itself when a new range leaves its value outside.
    const std::int32_t position = std::clamp(value(), minimum, maximum);
    QProgressBar::setRange(minimum, maximum);
    setValue(position);
}

void ProgressBar::setPosition(std::int32_t position)
{
    setValue(std::clamp(position, minimum(), maximum()));
}

void ProgressBar::stepIt()
{
    // 64 bits, so that a large step near the ends of int cannot overflow.
    const std::int64_t next = std::int64_t{value()} + step_;
    // From 90 in 0 to 100, a step of 30 gives 0, not 20.
    if (next > maximum())
        setValue(minimum());
    else if (next < minimum())
        setValue(maximum());
    else
        setValue(static_cast<std::int32_t>(next));
}
