#include "SpinEdit.h"

#include <algorithm>
#include <optional>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWheelEvent>

#include "Decimal.h"

namespace {

// An optional sign followed by ASCII digits, nothing else. The text holds at
// most SpinEdit::kMaxLength characters, so the number always fits; any other
// character (a full-width digit too) makes it no number.
std::optional<std::int64_t> ParseInteger(const QString& text)
{
    return orrindale::ReadDecimal<std::int64_t>(text.toStdString(), {.plus = true, .minus = true});
}

// Whether a key would put its text into the field, as QLineEdit decides it:
// with Ctrl (and not AltGr's Ctrl+Alt) the key is a shortcut, and control
// characters (Backspace, Escape) edit or do nothing.
bool InsertsText(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    const QString text = event.text();
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() != QChar::Other_Control; });
}

}  // namespace

SpinEdit::SpinEdit(std::int32_t minimum, std::int32_t maximum, std::int32_t value, QWidget* parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum)
{
    lineEdit()->setMaxLength(kMaxLength);
    // A character past the length, typed or pasted, is refused like Enter.
    connect(lineEdit(), &QLineEdit::inputRejected, this, &SpinEdit::refused);
    connect(this, &SpinEdit::refused, this, &QApplication::beep);
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::announceValue);
    showValue(value);
}

std::int32_t SpinEdit::value() const
{
    const auto parsed = ParseInteger(text());
    return parsed ? static_cast<std::int32_t>(*parsed) : minimum_;
}

void SpinEdit::setValue(std::int32_t value)
{
    // A finished entry: nothing out of range is left for a later leaving of
    // the box to correct, which may never come (a screen reader sets the
    // value and presses Start without moving the focus).
    lineEdit()->selectAll();
    lineEdit()->insert(QString::number(std::clamp(value, minimum_, maximum_)));
}

void SpinEdit::showValue(std::int32_t value)
{
    lineEdit()->setText(QString::number(std::clamp(value, minimum_, maximum_)));
}

void SpinEdit::announceValue()
{
    // A spin box's screen-reader interface names no event of its own when the
    // text changes behind QAbstractSpinBox's back, as it does here on every
    // edit and step.
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent changed(this, value());
    QAccessible::updateAccessibility(&changed);
}

void SpinEdit::stepBy(int steps)
{
    const std::int64_t next = std::int64_t{value()} + steps;
    showValue(static_cast<std::int32_t>(std::clamp<std::int64_t>(next, minimum_, maximum_)));
    selectAll();
}

bool SpinEdit::isAccepted(QChar c) const
{
    if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-')
        return true;
    const QString separator = locale().decimalPoint();
    return separator.size() == 1 && c == separator[0];
}

bool SpinEdit::allAccepted(const QString& text) const
{
    return std::all_of(text.cbegin(), text.cend(), [this](QChar c) { return isAccepted(c); });
}

QValidator::State SpinEdit::validate(QString& /*input*/, int& /*pos*/) const
{
    // Every text is taken: typed characters are sorted out as they are typed
    // (keyPressEvent), and a paste or drop goes in as it is.
    return QValidator::Acceptable;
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
    default:
        if (InsertsText(*event) && !allAccepted(event->text())) {
            emit refused();
            event->accept();
            return;
        }
        QAbstractSpinBox::keyPressEvent(event);
    }
}

bool SpinEdit::event(QEvent* event)
{
    // What an input method commits is typed, too: keep the characters typing
    // takes. QAbstractSpinBox hands the event straight to the text field.
    if (event->type() == QEvent::InputMethod) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        const QString committed = input->commitString();
        if (!allAccepted(committed)) {
            QString kept;
            for (const QChar c : committed) {
                if (isAccepted(c))
                    kept += c;
            }
            input->setCommitString(kept, input->replacementStart(), input->replacementLength());
            emit refused();
        }
    }
    return QAbstractSpinBox::event(event);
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

bool SpinEdit::isLeaving(Qt::FocusReason reason) const
{
    switch (reason) {
    case Qt::PopupFocusReason:         // a menu over the box; the focus comes back when it closes
    case Qt::ActiveWindowFocusReason:  // another window: the box keeps its place in this one
        return false;
    default: {
        // The focus went to another control of this window (Tab, a click, a
        // shortcut, or the program moving it). QApplication names the new
        // focus widget before it tells the old one.
        const QWidget* next = QApplication::focusWidget();
        return next != nullptr && next->window() == window() && next != this && !isAncestorOf(next);
    }
    }
}

void SpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Leaving the box is the one moment an out-of-range number is corrected,
    // before anyone watching the focus (a button being clicked) reads it.
    if (isLeaving(event->reason())) {
        if (const auto parsed = ParseInteger(text()); parsed && (*parsed < minimum_ || *parsed > maximum_))
            lineEdit()->setText(QString::number(std::clamp<std::int64_t>(*parsed, minimum_, maximum_)));
    }
    QAbstractSpinBox::focusOutEvent(event);
}
