#include "Button.h"

#include <QKeyEvent>

Button::Button(const QString& text, QWidget* parent) : QPushButton(text, parent)
{}

void Button::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QPushButton::keyPressEvent(event);
    // A held key presses once: Start disables itself, and a repeated Stop
    // would only log its line again.
    if (!event->isAutoRepeat())
        click();
    event->accept();
}
