#pragma once
#include <QPlainTextEdit>
#include <QString>

// The run's log: an editable multi-line box that wraps words and always shows
// its vertical scroll bar. The program only ever appends; it never removes a line.
class LogBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LogBox(QWidget* parent = nullptr);

    // Appends line as the last line. The user's cursor and selection stay where
    // they are; the view follows the end only when it was showing the end.
    //
    // Lines appended in one turn of the event loop reach the box together when
    // control returns to the loop (or at flush): each edit of the box costs
    // about as much as a whole batch of lines, and a fast run appends thousands
    // of lines a second.
    void appendLine(const QString& line);
    // Puts the lines still waiting into the box now.
    void flush();

private:
    // Everything the program appends goes through appendLine, so that lines
    // keep their order with the ones still waiting.
    using QPlainTextEdit::appendHtml;
    using QPlainTextEdit::appendPlainText;

    QString pending_;       // lines not yet in the box, separated by '\n'
    bool hasPending_ = false;
};
