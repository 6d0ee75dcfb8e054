#include "LogBox.h"

#include <QMetaObject>

LogBox::LogBox(QWidget* parent) : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab moves on to the next control rather than typing a tab.
    setTabChangesFocus(true);
    // A run appends up to a million lines: keeping each one on the undo stack
    // would hold them all twice, and Ctrl+Z would take the program's lines away.
    setUndoRedoEnabled(false);
}

void LogBox::appendLine(const QString& line)
{
    if (hasPending_) {
        pending_ += u'\n';
    } else {
        hasPending_ = true;
        QMetaObject::invokeMethod(this, &LogBox::flush, Qt::QueuedConnection);
    }
    pending_ += line;
}

void LogBox::flush()
{
    if (!hasPending_)
        return;
    // appendPlainText writes through a cursor of its own at the end and scrolls
    // only when the last line was in view, which is exactly the rule wanted.
    appendPlainText(pending_);
    pending_.clear();
    hasPending_ = false;
}
