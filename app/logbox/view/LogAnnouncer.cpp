/*
 * Turns changes of the log into QAccessible events for the box. Appended lines are counted against
 * announcedLines_ and told together when the timer fires, or sooner when an edit or a caret move
 * comes first; edits and caret moves are told at once. An edit needs textChanging before the
 * document changes and textChanged after it, because events carry offsets into the text as it then
 * stands.
 */
#include "LogAnnouncer.h"

#include <string>

#include <QAccessible>
#include <QTimerEvent>
#include <QWidget>

#include "QtText.h"

LogAnnouncer::LogAnnouncer(QWidget& box, const LogDocument& document, const LogCursor& cursor)
    : box_(box), document_(document), cursor_(cursor)
{}

void LogAnnouncer::linesAppended()
{
    // A running timer is left alone: restarting it at each catch-up would put the event off for as
    // long as lines keep coming.
    if (appended_.isActive())
        return;
    if (!QAccessible::isActive())
        announcedLines_ = document_.lineCount();  // a screen reader that starts later reads the text as it is then
    else if (document_.lineCount() > announcedLines_)
        appended_.start(kAppendInterval, this);
}

void LogAnnouncer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != appended_.timerId())
        return QObject::timerEvent(event);
    announceAppended();
}

void LogAnnouncer::announceAppended()
{
    // The timer repeats by itself, so it is stopped here; edits and caret moves also come this way
    // before it fires.
    appended_.stop();
    const qsizetype count = document_.lineCount();
    const qsizetype from = announcedLines_;
    announcedLines_ = count;
    if (count <= from || !QAccessible::isActive())
        return;
    // The new lines, and the break before them: they follow all the rest.
    const QString text =
        ToQString(document_.text(from == 0 ? LogDocument::Position{} : document_.endOf(from - 1), document_.end()));
    if (text.isEmpty())
        return;
    // The stretch ends the text, so its start is the total less its length: with "cd" appended
    // after "ab", the text is "\ncd" and the offset 5 - 3 = 2.
    QAccessibleTextInsertEvent inserted(&box_, static_cast<int>(document_.characterCount() - text.size()), text);
    QAccessible::updateAccessibility(&inserted);
}

void LogAnnouncer::textChanging()
{
    if (document_.lineCount() != announcedLines_)
        announceAppended();
}

void LogAnnouncer::textChanged(const LogDocument::Change& change)
{
    // Lines the edit added or removed are covered by the event below, so they must not be told
    // again as appended.
    announcedLines_ = document_.lineCount();
    if (!QAccessible::isActive())
        return;
    const int position = static_cast<int>(document_.offsetOf(change.from));
    const QString inserted = ToQString(document_.text(change.from, change.to));
    std::string utf8;
    change.text.appendJoined(0, change.text.size(), utf8);
    // A stretch that took the last line's break too ends with it: the text
    // as shown has no break after its last line.
    if (change.to.line >= document_.lineCount() && !utf8.empty() && utf8.back() == '\n')
        utf8.pop_back();
    // The text taken out comes from change, as the document no longer holds it; the inserted text
    // is read from the document.
    const QString removed = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (removed.isEmpty() && inserted.isEmpty())
        return;
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(&box_, position, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(&box_, position, removed);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(&box_, position, removed, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

void LogAnnouncer::caretMoved()
{
    if (!QAccessible::isActive())
        return;
    // The caret may have gone into lines not told of yet.
    if (document_.lineCount() != announcedLines_)
        announceAppended();
    const int caret = static_cast<int>(document_.offsetOf(cursor_.caret()));
    // selected_ lets one more selection event through after the selection is gone, so that
    // listeners learn it is now empty.
    if (cursor_.hasSelection() || selected_) {
        const auto [from, to] = cursor_.selection();
        QAccessibleTextSelectionEvent selection(&box_, static_cast<int>(document_.offsetOf(from)),
                                                static_cast<int>(document_.offsetOf(to)));
        selection.setCursorPosition(caret);
        selected_ = cursor_.hasSelection();
        QAccessible::updateAccessibility(&selection);
    }
    QAccessibleTextCursorEvent moved(&box_, caret);
    QAccessible::updateAccessibility(&moved);
}
