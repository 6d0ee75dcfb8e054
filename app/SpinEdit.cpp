#include "SpinEdit.h"

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// An optional sign followed by ASCII digits, nothing else. The text holds at
// most SpinEdit::kMaxLength characters, so the number always fits.
std::optional<std::int64_t> ParseInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size() || text.size() - i > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

}  // namespace

SpinEdit::SpinEdit(std::int32_t minimum, std::int32_t maximum, std::int32_t value, QWidget* parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum)
{
    lineEdit()->setMaxLength(kMaxLength);
    // A character the validator refuses, typed or pasted, is answered with a beep.
    connect(lineEdit(), &QLineEdit::inputRejected, this, &QApplication::beep);
    setValue(value);
}

std::int32_t SpinEdit::value() const
{
    const auto parsed = ParseInteger(text());
    return parsed ? static_cast<std::int32_t>(*parsed) : minimum_;
}

void SpinEdit::setValue(std::int32_t value)
{
    lineEdit()->setText(QString::number(std::clamp(value, minimum_, maximum_)));
}

void SpinEdit::stepBy(int steps)
{
    const std::int64_t next = std::int64_t{value()} + steps;
    setValue(static_cast<std::int32_t>(std::clamp<std::int64_t>(next, minimum_, maximum_)));
    selectAll();
}

bool SpinEdit::isAccepted(QChar c) const
{
    if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-')
        return true;
    const QString separator = locale().decimalPoint();
    return separator.size() == 1 && c == separator[0];
}

QValidator::State SpinEdit::validate(QString& input, int& /*pos*/) const
{
    const bool accepted = std::all_of(input.cbegin(), input.cend(), [this](QChar c) { return isAccepted(c); });
    return accepted ? QValidator::Acceptable : QValidator::Invalid;
}

void SpinEdit::fixup(QString& /*input*/) const
{
    // The text is never corrected behind the user's back; see focusOutEvent.
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    // Stepping always works: the result is pulled into range.
    return StepUpEnabled | StepDownEnabled;
}

void SpinEdit::keyPressEvent(QKeyEvent* event)
{
    // Enter neither confirms nor corrects the text; it is refused like any
    // other character the box does not take.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QApplication::beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Leaving the box is the one moment an out-of-range number is corrected,
    // before anyone watching the focus (a button being clicked) reads it.
    if (const auto parsed = ParseInteger(text()); parsed && (*parsed < minimum_ || *parsed > maximum_))
        lineEdit()->setText(QString::number(std::clamp<std::int64_t>(*parsed, minimum_, maximum_)));
    QAbstractSpinBox::focusOutEvent(event);
}
