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

#include "QtText.h"

namespace {

// The keys whose meaning is the box's own.
SpinEditRules::Key KeyOf(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return SpinEditRules::Key::Enter;
    case Qt::Key_Up: return SpinEditRules::Key::Up;
    case Qt::Key_Down: return SpinEditRules::Key::Down;
    case Qt::Key_PageUp: return SpinEditRules::Key::PageUp;
    case Qt::Key_PageDown: return SpinEditRules::Key::PageDown;
    default: return SpinEditRules::Key::Other;
    }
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
    : QAbstractSpinBox(parent), rules_(minimum, maximum)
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
    const QString shown = text();
    return rules_.ValueOf(ToU16View(shown));
}

void SpinEdit::setValue(std::int32_t value)
{
    // A finished entry: nothing out of range is left for a later leaving of
    // the box to correct, which may never come (a screen reader sets the
    // value and presses Start without moving the focus).
    lineEdit()->selectAll();
    lineEdit()->insert(ToQString(rules_.TextOf(value)));
}

void SpinEdit::showValue(std::int32_t value)
{
    lineEdit()->setText(ToQString(rules_.TextOf(value)));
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
    const QString shown = text();
    showValue(rules_.Stepped(ToU16View(shown), steps));
    selectAll();
}

char16_t SpinEdit::decimalSeparator() const
{
    const QString separator = locale().decimalPoint();
    return separator.size() == 1 ? separator[0].unicode() : char16_t{0};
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
    // A shortcut or a control character types nothing, and is the field's own.
    const QString typed = InsertsText(*event) ? event->text() : QString();
    const SpinEditRules::KeyOutcome outcome =
        SpinEditRules::ForKey(KeyOf(*event), ToU16View(typed), decimalSeparator());
    switch (outcome) {
    case SpinEditRules::KeyOutcome::Refuse:
        emit refused();
        event->accept();
        return;
    case SpinEditRules::KeyOutcome::StepUp:
    case SpinEditRules::KeyOutcome::StepDown:
        // Not QAbstractSpinBox's, which would take ten steps with Ctrl held.
        stepBy(outcome == SpinEditRules::KeyOutcome::StepUp ? 1 : -1);
        event->accept();
        return;
    case SpinEditRules::KeyOutcome::LeaveToWindow: event->ignore(); return;
    case SpinEditRules::KeyOutcome::Edit: QAbstractSpinBox::keyPressEvent(event); return;
    }
}

bool SpinEdit::event(QEvent* event)
{
    // What an input method commits is typed, too: keep the characters typing
    // takes. QAbstractSpinBox hands the event straight to the text field.
    if (event->type() == QEvent::InputMethod) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        const QString committed = input->commitString();
        const std::u16string kept = SpinEditRules::Typable(ToU16View(committed), decimalSeparator());
        if (kept.size() != static_cast<std::size_t>(committed.size())) {
            input->setCommitString(ToQString(kept), input->replacementStart(), input->replacementLength());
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
        const QString shown = text();
        if (const std::optional<std::u16string> pulled = rules_.OnLeaving(ToU16View(shown)))
            lineEdit()->setText(ToQString(*pulled));
    }
    QAbstractSpinBox::focusOutEvent(event);
}
