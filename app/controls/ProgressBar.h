#pragma once
#include <cstdint>

#include <QBasicTimer>
#include <QProgressBar>

#include "ProgressBarRules.h"

// A smooth progress bar without a percentage text, with a step of its own.
//
// Its rules are ProgressBarRules', which differ from QProgressBar's where the
// run relies on them: a range whose maximum is below its minimum is refused
// (QProgressBar would quietly collapse it), a position outside the range is
// pulled into it (QProgressBar would ignore it), and stepping past the
// maximum starts again from the minimum.
//
// A run steps the bar thousands of times a second, and QProgressBar repaints
// at once whenever its filled part grows by a pixel. So the bar keeps its
// position itself and shows it at most once every kFrameInterval: value() is
// always the position, the drawing follows within a frame.
class ProgressBar : public QProgressBar {
    Q_OBJECT

public:
    static constexpr int kFrameInterval = 40;  // ms

    explicit ProgressBar(QWidget* parent = nullptr);

    // Throws orrindale::EInvalidOperation when maximum < minimum, leaving the
    // bar as it was. The position is kept, pulled into the new range.
    void setRange(std::int32_t minimum, std::int32_t maximum);
    void setPosition(std::int32_t position);
    void setStep(std::int32_t step) { rules_.SetStep(step); }
    std::int32_t step() const { return rules_.Step(); }
    // Adds the step to the position; past either end it starts again from the other.
    void stepIt();

    // The position, whether or not it is drawn yet.
    std::int32_t value() const { return rules_.Position(); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // The position moved: the drawing follows at the next frame.
    void positionMoved();
    void showPosition();

    ProgressBarRules rules_;
    QBasicTimer frame_;  // running while a change waits for its frame
};
