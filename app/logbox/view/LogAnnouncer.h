#pragma once
#include <QBasicTimer>
#include <QObject>

#include "LogCursor.h"
#include "LogDocument.h"

class QWidget;

// Tells assistive technology what changes in the log box: the caret and the
// selection as the user moves them, the user's edits as they make them, and
// the lines the run appends, gathered so that a fast run sends an event every
// kAppendInterval rather than one a line. While nothing listens it builds no
// event and costs a check per catch-up of the view, none per line.
//
// Every move of the caret is told as one, with or without a selection, as
// Qt's own text widgets tell it: a screen reader follows the caret by it and
// reads what it lands on.
class LogAnnouncer : public QObject {
public:
    static constexpr int kAppendInterval = 250;  // ms

    LogAnnouncer(QWidget& box, const LogDocument& document, const LogCursor& cursor);

    // The box's news. Lines may have been appended (at the view's catch-up).
    void linesAppended();
    // The user is about to change the text: the lines appended so far are
    // told first, at the places they had.
    void textChanging();
    void textChanged(const LogDocument::Change& change);
    void caretMoved();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Tells what was appended since the last time, if anything.
    void announceAppended();

    QWidget& box_;
    const LogDocument& document_;
    const LogCursor& cursor_;
    qsizetype announcedLines_ = 0;  // the lines assistive technology was told of
    bool selected_ = false;         // it was last told of a selection
    QBasicTimer appended_;          // running while appended lines wait to be told
};
