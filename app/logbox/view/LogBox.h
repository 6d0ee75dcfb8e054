#pragma once
#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QTextOption>

#include "LogAnnouncer.h"
#include "LogDocument.h"
#include "LogEditor.h"
#include "LogScrolling.h"
#include "QtLaidOutLine.h"
#include "QtText.h"
#include "QtTextBoundaries.h"

class QMenu;
class QTextLayout;

// The run's log: an editable multi-line box that wraps words and always shows
// its vertical scroll bar. The program only ever appends; it never removes a line.
//
// The text is a LogDocument; the editing is a LogEditor, which gets the box's
// input and owns the caret and the selection (a LogCursor); the box lays the
// text out, paints it and scrolls it. LogAnnouncer tells assistive
// technology what changes.
//
// A default run appends well over a million lines, so the document keeps its
// text as compact UTF-8 (LogLines) and the box lays out only the lines on
// screen. An append stores the line at once and costs no layout and no
// repaint: the scroll bar and the view catch up at most kFrameInterval later,
// or at flush.
//
// The scroll bar counts lines: its value is the first line shown; at its
// maximum the view is held to the bottom, so the last line is fully in view
// however many rows it wraps to. The box's LogScrolling keeps that model; the
// bar shows it.
class LogBox : public QAbstractScrollArea, private LogEditor::View, private LogScrolling<QtLaidOutLine>::Box {
    Q_OBJECT

public:
    // A place in the text: a line, and a column in that line's UTF-16 units.
    using Position = LogDocument::Position;

    static constexpr int kFrameInterval = 40;  // ms between two catch-ups while lines arrive
    static constexpr int kMargin = 4;          // px between the frame and the text

    explicit LogBox(QWidget* parent = nullptr);
    ~LogBox() override;

    // Appends line as the last line (a '\n' inside it starts another). The
    // user's cursor and selection stay on the text they are on; the view
    // follows the end only when it was showing the end.
    void appendLine(const QString& line);
    void appendLine(std::string_view utf8);
    // Brings the scroll bar and the view up to date with the lines appended.
    // The text itself is complete after every append.
    void flush();

    QString toPlainText() const { return ToQString(document_.toPlainText()); }  // the lines joined with '\n'
    qsizetype lineCount() const { return document_.lineCount(); }
    QString line(qsizetype i) const { return ToQString(document_.line(i)); }  // empty past the last line
    QString lastLine() const { return ToQString(document_.lastLine()); }

    bool hasSelection() const { return cursor().hasSelection(); }
    QString selectedText() const { return ToQString(cursor().selectedText()); }  // the lines joined with '\n'
    Position cursorPosition() const { return cursor().caret(); }
    Position anchorPosition() const { return cursor().anchor(); }
    // Moves the cursor to position (pulled into the text); keepAnchor selects
    // from the anchor to it.
    void setCursorPosition(Position position, bool keepAnchor = false)
    {
        editor_.setCursorPosition(position, keepAnchor);
    }

    // The menu the box shows on a right click, its actions wired to the editing.
    std::unique_ptr<QMenu> createContextMenu();

    const LogDocument& document() const { return document_; }
    LogEditor& editor() { return editor_; }
    const LogCursor& cursor() const { return editor_.cursor(); }
    // Where the character at position is drawn in the viewport; null when it
    // is not on screen.
    QRectF characterRect(Position position) const;
    // The character drawn under a point of the viewport, a line's break
    // included; none beside the text, below it or at its very end.
    std::optional<Position> characterAt(QPointF point) const;
    // Scrolls just far enough that position is in view.
    void ensureVisible(Position position);

public slots:
    void selectAll() { editor_.selectAll(); }
    void copy() { editor_.copy(); }
    void cut() { editor_.cut(); }
    void paste() { editor_.paste(); }
    void removeSelectedText() { editor_.removeSelectedText(); }
    void undo() { editor_.undo(); }
    void redo() { editor_.redo(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    using Scrolling = LogScrolling<QtLaidOutLine>;
    using Shown = Scrolling::Shown;  // a line on screen, laid out at the viewport's width

    // What the editing asks of the box.
    std::unique_ptr<QTextLayout> layoutLine(qsizetype i) const override;
    Position hit(QPointF point) const override;
    std::unique_ptr<LaidOutLine> LayOutLine(LogDocument::Index i) const override;
    int PageRows() const override;
    void ScrollRows(int rows) override;
    void scrollTowards(QPointF point) override;
    void EnsureCaretVisible() override { ensureVisible(cursor().caret()); }
    void TextChanging() override { announcer_.textChanging(); }
    void TextChanged(const LogDocument::Change& change) override;
    void CaretMoved() override;

    // What the scrolling asks of the box.
    QtLaidOutLine LayOut(LogDocument::Index i) const override { return QtLaidOutLine(layoutLine(i)); }
    double ViewHeight() const override;

    QString text(qsizetype i) const { return line(i); }  // the empty box shows one empty line
    const std::vector<Shown>& shown() const { return scrolling_.ShownLines(); }
    void invalidateView();
    void updateScrollBar();
    // Shows the scrolling's range and value on the bar.
    void syncScrollBar();
    void restartBlink();

    QtTextBoundaries boundaries_;        // where characters and words begin, for document_
    LogDocument document_{boundaries_};  // the text
    LogEditor editor_;                   // the user's edits of document_, the caret and the selection
    LogAnnouncer announcer_;             // tells assistive technology of changes
    Scrolling scrolling_;                // the lines on screen, the scroll bar's range and value
    QTextOption wrap_;                   // how a line wraps at the viewport's width
    bool linesWaiting_ = false;          // lines appended since the scroll bar was set
    bool caretShown_ = false;            // the blinking caret is in its visible phase
    QBasicTimer frame_;                  // running while appended lines wait to be shown
    QBasicTimer blink_;                  // the caret's blink while focused
};
