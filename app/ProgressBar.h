#pragma once
#include <cstdint>

#include <QProgressBar>

// A smooth progress bar without a percentage text, with a step of its own.
//
// Its rules differ from QProgressBar's where the run relies on them: a range
// whose maximum is below its minimum is refused (QProgressBar would quietly
// collapse it), a position outside the range is pulled into it (QProgressBar
// would ignore it), and stepping past the maximum starts again from the minimum.
class ProgressBar : public QProgressBar {
    Q_OBJECT

public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Throws orrindale::EInvalidOperation when maximum < minimum, leaving the
    // bar as it was. The position is kept, pulled into the new range.
    void setRange(std::int32_t minimum, std::int32_t maximum);
    void setPosition(std::int32_t position);
    void setStep(std::int32_t step) { step_ = step; }
    std::int32_t step() const { return step_; }
    // Adds the step to the position; past either end it starts again from the other.
    void stepIt();

private:
    std::int32_t step_ = 1;
};
