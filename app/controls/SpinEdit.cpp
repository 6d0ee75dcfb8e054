#include "SpinEdit.h"

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWheelEvent>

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
    // A character the validator refuses or one past the length, typed or
    // pasted, is refused like Enter.
    connect(lineEdit(), &QLineEdit::inputRejected, this, &SpinEdit::refused);
    connect(this, &SpinEdit::refused, this, &QApplication::beep);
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
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter neither confirms nor corrects the text; it is refused like any
        // other character the box does not take.
        emit refused();
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // One step whatever the modifiers: QAbstractSpinBox would take ten
        // with Ctrl held.
        stepBy(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Not a stepping key here (QAbstractSpinBox steps ten).
        event->ignore();
        return;
    default: QAbstractSpinBox::keyPressEvent(event);
    }
}

void SpinEdit::wheelEvent(QWheelEvent* event)
{
    // Left to the widgets behind the box, so scrolling over the window never
    // changes a range.
    event->ignore();
}

void SpinEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The text field's own menu; QAbstractSpinBox would add Step up and Step down.
    QMenu* menu = lineEdit()->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(rect().center()));
    event->accept();
}

void SpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Leaving the box is the one moment an out-of-range number is corrected,
    // before anyone watching the focus (a button being clicked) reads it.
    if (const auto parsed = ParseInteger(text()); parsed && (*parsed < minimum_ || *parsed > maximum_))
        lineEdit()->setText(QString::number(std::clamp<std::int64_t>(*parsed, minimum_, maximum_)));
    QAbstractSpinBox::focusOutEvent(event);
}
