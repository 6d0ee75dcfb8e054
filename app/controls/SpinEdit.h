#pragma once
#include <cstdint>

#include <QAbstractSpinBox>

#include "SpinEditRules.h"

// A whole-number box with up/down arrows whose text is the value itself. What
// it takes and what its text means are its rules' (SpinEditRules); the box
// reads Qt's keys, focus and events for them.
//
// Unlike QSpinBox it never rewrites what the user typed while typing: the text
// may hold an out-of-range number, a sign alone or nothing. Reading the value
// takes the text as a decimal integer (the minimum when it is not one) without
// pulling it into range; only leaving the box turns an out-of-range integer into
// the nearest bound.
//
// Typing takes only digits, '+', '-' and the locale's decimal separator;
// any other character, and Enter, is refused with a beep. A paste or a drop
// goes in as a text field takes it, whatever it holds, cut to kMaxLength
// characters: what is not an integer then reads as the minimum.
//
// Leaving the box for another control of the window pulls an out-of-range
// integer to the nearest bound; a context menu opening over the box, or the
// user turning to another window, is not leaving it.
//
// Only the up and down arrow keys and the two arrow buttons step the value, by
// one: the mouse wheel and PageUp/PageDown are left to the window (scrolling
// over the window must never change a range unseen), and the context menu is
// the text field's own, without QAbstractSpinBox's Step up/Step down.
//
// Screen readers read and set the value through the value, minimum and
// maximum properties, as Qt's spin-box accessibility looks them up: they read
// what the box shows, and a value they set is the user's entry (see setValue).
class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue USER true)
    Q_PROPERTY(int minimum READ minimum CONSTANT)
    Q_PROPERTY(int maximum READ maximum CONSTANT)
    Q_PROPERTY(int stepSize READ stepSize CONSTANT)

public:
    static constexpr int kMaxLength = SpinEditRules::kMaxLength;

    SpinEdit(std::int32_t minimum, std::int32_t maximum, std::int32_t value, QWidget* parent = nullptr);

    std::int32_t minimum() const { return rules_.Minimum(); }
    std::int32_t maximum() const { return rules_.Maximum(); }
    // What the arrows add or take away.
    static constexpr std::int32_t stepSize() { return SpinEditRules::kStep; }

    // The text as a decimal integer, or the minimum when it is not one; not clamped.
    std::int32_t value() const;
    // Enters value as the user would: pulled into range, as leaving the box
    // would pull it, it replaces the text as typing over it does (undo brings
    // the text before it back).
    void setValue(std::int32_t value);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

signals:
    // A key, character or paste the box does not take; answered with a beep.
    void refused();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The locale's decimal separator, which typing takes too, or 0 when it is
    // not a single unit.
    char16_t decimalSeparator() const;
    // Whether losing the focus for reason is leaving the box for another control.
    bool isLeaving(Qt::FocusReason reason) const;
    // Shows value pulled into range, in place of the text.
    void showValue(std::int32_t value);
    // Tells screen readers the value the text now reads as.
    void announceValue();

    SpinEditRules rules_;
};
