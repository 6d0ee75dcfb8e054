/*
 * Draws a text box that can be edited and appended to, laying out little more than the lines in
 * view. The text, caret and selection live in document_, while the vertical scroll bar counts in
 * lines, not pixels. Appended lines wait for the frame_ timer, whereas an edit refreshes the view
 * at once; both go through updateScrollBar, which sets the range and follows the end if the view
 * was there. invalidateView then drops the cached rows, and shown() builds them again for
 * painting, hit testing and cursorRect.
 */
#include "LogBox.h"

#include <climits>
#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimerEvent>

namespace {

// The height of a laid-out line: the bottom of its last row.
qreal RowsHeight(const QTextLayout& layout)
{
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.isValid() ? last.y() + last.height() : 0;
}

// Text a key press types: anything but control characters (Tab, Escape, ...).
bool Types(const QKeyEvent* event)
{
    const QString text = event->text();
    // Ctrl by itself makes a key a command, but Ctrl with Alt still types, because on Windows
    // AltGr arrives as that pair.
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == Qt::ControlModifier)
        return false;
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The cursor moves, each with its selecting twin.
struct Move {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
};
// handleMove tries these in order and acts on the first match. An entry added here also needs a
// case in its switch, or the key would be taken without moving the cursor.
constexpr Move kMoves[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
    {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock},
    {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
};

// Keys the box handles itself even where the window has a shortcut for them.
bool OwnsKey(QKeyEvent* event)
{
    for (QKeySequence::StandardKey key :
         {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::SelectAll, QKeySequence::Undo,
          QKeySequence::Redo, QKeySequence::Delete, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord}) {
        if (event->matches(key))
            return true;
    }
    for (const Move& move : kMoves) {
        if (event->matches(move.move) || event->matches(move.select))
            return true;
    }
    return event->key() == Qt::Key_Backspace || Types(event);
}

}  // namespace

LogBox::LogBox(QWidget* parent) : QAbstractScrollArea(parent)
{
    // An always present bar keeps the viewport's width, and so the wrapping of the lines,
    // independent of how much text there is.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    viewport()->setCursor(Qt::IBeamCursor);
    wrap_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    updateScrollBar();
}

LogBox::~LogBox() = default;

// ---- Appending -------------------------------------------------------------

void LogBox::appendLine(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    appendLine(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void LogBox::appendLine(std::string_view utf8)
{
    // The cursor and the selection stay where they are; the view catches up later.
    document_.appendLine(utf8);
    // The first waiting line starts the timer and later ones ride on it: 500 lines within one
    // interval cost a single updateScrollBar.
    if (!linesWaiting_) {
        linesWaiting_ = true;
        frame_.start(kFrameInterval, this);
    }
}

void LogBox::flush()
{
    if (linesWaiting_)
        updateScrollBar();
}

// ---- Layout and scrolling ----------------------------------------------------

std::unique_ptr<QTextLayout> LogBox::layoutLine(qsizetype i) const
{
    // Rows are placed relative to the line's own top; callers add the line's place in the view and
    // kMargin. The result is not stored here, so heightOf lays the line out afresh on every call.
    auto layout = std::make_unique<QTextLayout>(text(i), font(), viewport());
    layout->setTextOption(wrap_);
    layout->setCacheEnabled(true);
    const qreal width = std::max(1, viewport()->width() - 2 * kMargin);
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLeadingIncluded(true);
        // The height used below is known only once the width has been set, which is what fills the
        // row with text.
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    return layout;
}

qreal LogBox::heightOf(qsizetype i) const
{
    return RowsHeight(*layoutLine(i));
}

bool LogBox::showsEnd() const
{
    // Also true while the whole text fits, because the maximum is then 0.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void LogBox::updateScrollBar()
{
    linesWaiting_ = false;
    frame_.stop();
    QScrollBar* bar = verticalScrollBar();
    // Read before the range changes: measured against a larger new maximum, a view resting at the
    // end would seem to have been scrolled away from it.
    const bool followEnd = showsEnd();

    // The maximum is the first line of the last lines that fit: laying out
    // those few from the end is all it takes, however long the text.
    const qreal room = viewport()->height() - 2.0 * kMargin;
    const qsizetype count = shownLineCount();
    qreal used = 0;
    qsizetype top = count;
    while (top > 0) {
        const qreal height = heightOf(top - 1);
        // The last line is taken even when it alone is taller than the room, so top ends below
        // count whenever there is a line.
        if (top < count && used + height > room)
            break;
        used += height;
        --top;
    }
    // Tells shown() whether to align to the bottom. Text that fits stays at the top although
    // showsEnd() is true for it; a single line taller than the room counts as overflowing.
    endOverflows_ = top > 0 || used > room;

    const qreal rowHeight = std::max<qreal>(1, QFontMetricsF(font()).lineSpacing());
    // One page in rows of the current font, at least 1 so that Page Up and Page Down still move in
    // a very low box.
    bar->setPageStep(std::max(1, static_cast<int>(room / rowHeight)));
    bar->setSingleStep(1);
    bar->setRange(0, static_cast<int>(std::min<qsizetype>(top, INT_MAX)));
    if (followEnd)
        bar->setValue(bar->maximum());
    invalidateView();
}

void LogBox::invalidateView()
{
    shownValid_ = false;
    viewport()->update();
}

const std::vector<LogBox::Shown>& LogBox::shown() const
{
    // Built on demand and kept until invalidateView. The same vector is refilled, so a reference
    // or a layout taken from it must not be used after the view has been invalidated and asked for
    // again.
    if (shownValid_)
        return shown_;
    shown_.clear();
    const qreal height = viewport()->height();
    const qsizetype count = shownLineCount();
    if (showsEnd() && endOverflows_) {
        // Held to the bottom: the last line ends a margin above the bottom edge.
        qreal top = height - kMargin;
        // Filled upwards, so the first line in view may be cut off by the top edge: lines of 30
        // above a lower limit of 100 get the tops 70, 40, 10 and -20. The reversal below restores
        // top-down order, which hit() relies on.
        for (qsizetype i = count - 1; i >= 0 && top > 0; --i) {
            auto layout = layoutLine(i);
            top -= RowsHeight(*layout);
            shown_.push_back({i, top, std::move(layout)});
        }
        std::reverse(shown_.begin(), shown_.end());
    } else {
        // Elsewhere the bar's line is shown from its first row, a margin below the top edge, and
        // the cut, if there is one, falls at the bottom.
        qreal top = kMargin;
        for (qsizetype i = std::min<qsizetype>(verticalScrollBar()->value(), count - 1); i < count && top < height;
             ++i) {
            auto layout = layoutLine(i);
            const qreal rows = RowsHeight(*layout);
            shown_.push_back({i, top, std::move(layout)});
            top += rows;
        }
    }
    shownValid_ = true;
    return shown_;
}

void LogBox::scrollContentsBy(int, int)
{
    // The offsets count lines, which differ in height once they wrap, so no pixels are shifted;
    // the rows are built again from the bar's value.
    invalidateView();
}

void LogBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

void LogBox::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateScrollBar();
}

QRectF LogBox::cursorRect() const
{
    // In viewport coordinates, and null when the cursor's line is not in view, which
    // ensureCursorVisible takes as a reason to scroll.
    const Position caret = document_.caret();
    for (const Shown& s : shown()) {
        if (s.line != caret.line)
            continue;
        const QTextLine row = s.layout->lineForTextPosition(static_cast<int>(caret.column));
        if (!row.isValid())
            break;
        return QRectF(kMargin + row.cursorToX(static_cast<int>(caret.column)), s.top + row.y(), 1, row.height());
    }
    return QRectF();
}

void LogBox::ensureCursorVisible()
{
    // Lines still waiting must be in the range first, or the scrolling below would be held to an
    // old maximum.
    if (linesWaiting_)
        updateScrollBar();
    QScrollBar* bar = verticalScrollBar();
    const Position caret = document_.caret();
    if (caret.line < bar->value()) {
        bar->setValue(static_cast<int>(caret.line));
        return;
    }
    const QRectF rect = cursorRect();
    if (!rect.isNull() && rect.top() >= 0 && rect.bottom() <= viewport()->height())
        return;
    // Scroll down just far enough that the cursor's row is the last one in view.
    const auto layout = layoutLine(caret.line);
    const QTextLine row = layout->lineForTextPosition(static_cast<int>(caret.column));
    const qreal room = viewport()->height() - 2.0 * kMargin;
    qreal used = row.isValid() ? row.y() + row.height() : 0;
    qsizetype top = caret.line;
    while (top > 0) {
        const qreal height = heightOf(top - 1);
        if (used + height > room)
            break;
        used += height;
        --top;
    }
    bar->setValue(static_cast<int>(std::min<qsizetype>(top, bar->maximum())));
}

LogBox::Position LogBox::hit(QPointF point) const
{
    const std::vector<Shown>& rows = shown();
    if (rows.empty())
        return document_.clamped({verticalScrollBar()->value(), 0});
    // Ends on the last line whose top is at or above the point, so a point above the rows picks
    // the first and one below them the last.
    const Shown* target = &rows.front();
    for (const Shown& s : rows) {
        if (point.y() >= s.top)
            target = &s;
    }
    const QTextLayout& layout = *target->layout;
    const qreal y = point.y() - target->top;
    int r = 0;
    while (r + 1 < layout.lineCount() && y >= layout.lineAt(r).y() + layout.lineAt(r).height())
        ++r;
    return {target->line, layout.lineAt(r).xToCursor(point.x() - kMargin)};
}

// ---- Painting ----------------------------------------------------------------

void LogBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPalette& colours = palette();
    painter.setPen(colours.color(QPalette::Text));
    const auto [from, to] = document_.selection();
    const Position cursor = document_.caret();
    const bool caret = hasFocus() && caretShown_;
    const QRectF area = event->rect();
    for (const Shown& s : shown()) {
        const QRectF bounds(0, s.top, viewport()->width(), RowsHeight(*s.layout));
        if (!bounds.intersects(area))
            continue;
        QList<QTextLayout::FormatRange> selected;
        if (from != to && s.line >= from.line && s.line <= to.line) {
            QTextLayout::FormatRange range;
            range.start = s.line == from.line ? static_cast<int>(from.column) : 0;
            const qsizetype end = s.line == to.line ? to.column : s.layout->text().size();
            range.length = static_cast<int>(end) - range.start;
            range.format.setBackground(colours.brush(QPalette::Highlight));
            range.format.setForeground(colours.brush(QPalette::HighlightedText));
            selected.push_back(range);
            if (s.line < to.line) {
                // The line break is selected too: show it as a space, so that
                // a selected empty line shows.
                const QTextLine last = s.layout->lineAt(s.layout->lineCount() - 1);
                const qreal space = QFontMetricsF(font()).horizontalAdvance(u' ');
                painter.fillRect(
                    QRectF(kMargin + last.x() + last.naturalTextWidth(), s.top + last.y(), space, last.height()),
                    colours.brush(QPalette::Highlight));
            }
        }
        s.layout->draw(&painter, QPointF(kMargin, s.top), selected);
        if (caret && s.line == cursor.line)
            s.layout->drawCursor(&painter, QPointF(kMargin, s.top), static_cast<int>(cursor.column));
    }
}

void LogBox::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == frame_.timerId()) {
        updateScrollBar();
    } else if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        viewport()->update(cursorRect().toAlignedRect().adjusted(-1, 0, 1, 0));
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void LogBox::restartBlink()
{
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    // The flash time covers one showing and one hiding, so 1000 ms toggles the cursor every 500.
    // Below 2 the half would be no usable interval, and the cursor stays on steadily.
    if (hasFocus() && flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
    viewport()->update();
}

void LogBox::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void LogBox::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    caretShown_ = false;
    viewport()->update();
}

// ---- Cursor and selection ------------------------------------------------------

void LogBox::moveCursor(Position position, bool keepAnchor)
{
    // Leaves the scrolling and goalX_ to the caller: a mouse press must not move the text under
    // the pointer, and a vertical move needs its goal kept.
    document_.moveCaret(position, keepAnchor);
    restartBlink();
}

void LogBox::setCursorPosition(Position position, bool keepAnchor)
{
    goalX_ = -1;
    moveCursor(position, keepAnchor);
    ensureCursorVisible();
}

void LogBox::selectAll()
{
    if (document_.isEmpty())
        return;
    document_.selectAll();
    restartBlink();
}

LogBox::Position LogBox::rowEdge(Position from, bool end) const
{
    const auto layout = layoutLine(from.line);
    const QTextLine row = layout->lineForTextPosition(static_cast<int>(from.column));
    if (!row.isValid())
        return from;
    if (!end)
        return {from.line, row.textStart()};
    // In a row holding columns 40 to 59, the edge is 60 if the line ends there, but 59 if another
    // row follows.
    qsizetype edge = row.textStart() + row.textLength();
    // The end of a row that wraps is before the character it broke at; after
    // it would be the start of the next row.
    if (row.lineNumber() + 1 < layout->lineCount() && edge > row.textStart())
        --edge;
    return {from.line, edge};
}

LogBox::Position LogBox::rowsAway(Position from, int rows)
{
    auto layout = layoutLine(from.line);
    QTextLine row = layout->lineForTextPosition(static_cast<int>(from.column));
    if (!row.isValid())
        return from;
    // The x to aim for is fixed by the first vertical move and kept for the next ones, so passing
    // through a short row does not lose the column. A negative value means none is set; sideways
    // moves, clicks and edits reset it.
    if (goalX_ < 0)
        goalX_ = row.cursorToX(static_cast<int>(from.column));
    qsizetype line = from.line;
    int r = row.lineNumber();
    // Counts wrapped rows, not lines: two down from the middle row of a three-row line goes to its
    // last row, then to the first row of the next line. Running out of rows ends the walk at the
    // start or the end of the text.
    for (int step = 0; step < std::abs(rows); ++step) {
        if (rows < 0) {
            if (r > 0) {
                --r;
            } else if (line > 0) {
                layout = layoutLine(--line);
                r = layout->lineCount() - 1;
            } else {
                return {0, 0};
            }
        } else {
            if (r + 1 < layout->lineCount()) {
                ++r;
            } else if (line + 1 < lineCount()) {
                layout = layoutLine(++line);
                r = 0;
            } else {
                return document_.endOf(line);
            }
        }
    }
    return {line, layout->lineAt(r).xToCursor(goalX_)};
}

bool LogBox::handleMove(QKeyEvent* event)
{
    for (const Move& move : kMoves) {
        const bool select = event->matches(move.select);
        if (!select && !event->matches(move.move))
            continue;
        const bool vertical =
            move.move == QKeySequence::MoveToNextLine || move.move == QKeySequence::MoveToPreviousLine ||
            move.move == QKeySequence::MoveToNextPage || move.move == QKeySequence::MoveToPreviousPage;
        if (!vertical)
            goalX_ = -1;
        const auto [from, to] = document_.selection();
        const Position caret = document_.caret();
        Position target = caret;
        switch (move.move) {
        case QKeySequence::MoveToNextChar:
            // Without Shift, Right over a selection lands at its end.
            target = hasSelection() && !select ? to : document_.nextChar(caret);
            break;
        case QKeySequence::MoveToPreviousChar:
            target = hasSelection() && !select ? from : document_.previousChar(caret);
            break;
        case QKeySequence::MoveToNextWord: target = document_.nextWord(caret); break;
        case QKeySequence::MoveToPreviousWord: target = document_.previousWord(caret); break;
        case QKeySequence::MoveToNextLine: target = rowsAway(caret, 1); break;
        case QKeySequence::MoveToPreviousLine: target = rowsAway(caret, -1); break;
        case QKeySequence::MoveToStartOfLine: target = rowEdge(caret, false); break;
        case QKeySequence::MoveToEndOfLine: target = rowEdge(caret, true); break;
        case QKeySequence::MoveToStartOfBlock: target = {caret.line, 0}; break;
        case QKeySequence::MoveToEndOfBlock: target = document_.endOf(caret.line); break;
        case QKeySequence::MoveToStartOfDocument: target = {}; break;
        case QKeySequence::MoveToEndOfDocument: target = document_.end(); break;
        case QKeySequence::MoveToNextPage:
        case QKeySequence::MoveToPreviousPage: {
            const int page = verticalScrollBar()->pageStep();
            const int sign = move.move == QKeySequence::MoveToNextPage ? 1 : -1;
            target = rowsAway(caret, sign * page);
            // The view moves by the same count as the cursor, and ensureCursorVisible then
            // corrects it where wrapped lines make rows and lines differ.
            verticalScrollBar()->setValue(verticalScrollBar()->value() + sign * page);
            break;
        }
        default: break;
        }
        moveCursor(target, select);
        ensureCursorVisible();
        return true;
    }
    return false;
}

// ---- Editing -------------------------------------------------------------------

void LogBox::insertPlainText(const QString& text)
{
    document_.insertText(text);
    edited();
}

void LogBox::removeSelectedText()
{
    if (document_.removeSelection())
        edited();
}

// After an edit: lines may have come or gone anywhere, and the cursor's row
// must be in view.
void LogBox::edited()
{
    goalX_ = -1;
    // Order matters: ensureCursorVisible measures against the range and the rows that
    // updateScrollBar renews.
    updateScrollBar();
    ensureCursorVisible();
    restartBlink();
}

void LogBox::copy()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void LogBox::cut()
{
    copy();
    removeSelectedText();
}

void LogBox::paste()
{
    const QString pasted = QGuiApplication::clipboard()->text();
    // A clipboard without text, such as one holding an image, leaves the box and its selection
    // untouched.
    if (!pasted.isEmpty())
        insertPlainText(pasted);
}

// ---- Input ---------------------------------------------------------------------

bool LogBox::event(QEvent* event)
{
    // Qt sends ShortcutOverride before it looks for a shortcut; accepting it brings the key to
    // keyPressEvent as an ordinary press instead.
    if (event->type() == QEvent::ShortcutOverride && OwnsKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void LogBox::keyPressEvent(QKeyEvent* event)
{
    const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        // No undo: it would take the program's lines away.
    } else if (event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfWord)) {
        if (event->matches(QKeySequence::DeleteEndOfWord) ? document_.removeNextWord() : document_.removePreviousWord())
            edited();
    } else if (event->matches(QKeySequence::Delete) || (event->key() == Qt::Key_Backspace && plain)) {
        if (event->key() == Qt::Key_Backspace ? document_.removePreviousChar() : document_.removeNextChar())
            edited();
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
               event->matches(QKeySequence::InsertLineSeparator)) {
        insertPlainText(QStringLiteral("\n"));
    } else if (handleMove(event)) {
    } else if (Types(event)) {
        insertPlainText(event->text());
    } else {
        // Ignored keys go on to the parent widget, so Escape, for one, is not swallowed here.
        event->ignore();
        return;
    }
    event->accept();
}

void LogBox::inputMethodEvent(QInputMethodEvent* event)
{
    // Text still being composed is not shown; it enters the box once the input method commits it.
    if (!event->commitString().isEmpty())
        insertPlainText(event->commitString());
    event->accept();
}

QVariant LogBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return cursorRect().translated(viewport()->pos()).toRect();
    case Qt::ImSurroundingText: return text(document_.caret().line);
    case Qt::ImCursorPosition: return static_cast<int>(document_.caret().column);
    case Qt::ImAnchorPosition: {
        // Columns are given within the cursor's line, the surrounding text reported above, so an
        // anchor on another line cannot be expressed and is reported as no selection.
        const Position anchor = document_.anchor();
        const Position caret = document_.caret();
        return static_cast<int>(anchor.line == caret.line ? anchor.column : caret.column);
    }
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void LogBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    goalX_ = -1;
    moveCursor(hit(event->position()), event->modifiers() & Qt::ShiftModifier);
    selecting_ = true;
}

void LogBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(event);
    // Dragging beyond the top or the bottom scrolls on a line at a time.
    QScrollBar* bar = verticalScrollBar();
    // Scrolled before the hit test, so that hit() works on the rows now in view. The scrolling
    // happens per mouse move, so a pointer held still does not go on.
    if (event->position().y() < 0)
        bar->setValue(bar->value() - 1);
    else if (event->position().y() > viewport()->height())
        bar->setValue(bar->value() + 1);
    moveCursor(hit(event->position()), true);
}

void LogBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    selecting_ = false;
}

void LogBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    goalX_ = -1;
    document_.selectWordAt(document_.clamped(hit(event->position())));
    restartBlink();
}

std::unique_ptr<QMenu> LogBox::createContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    const auto add = [&](const QString& label, QKeySequence::StandardKey key, void (LogBox::*slot)(), bool enabled) {
        // A tab sets the shortcut apart as mere text in the menu: the action gets no shortcut of
        // its own, and the key stays with keyPressEvent. UnknownKey gives no text, so Delete shows
        // its label alone.
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        QAction* action = menu->addAction(shortcut.isEmpty() ? label : label + u'\t' + shortcut);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    // The enabled states are taken once, as the menu is built; contextMenuEvent builds a new menu
    // for each opening.
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    add(tr("Cu&t"), QKeySequence::Cut, &LogBox::cut, hasSelection());
    add(tr("&Copy"), QKeySequence::Copy, &LogBox::copy, hasSelection());
    add(tr("&Paste"), QKeySequence::Paste, &LogBox::paste, clipboard && clipboard->hasText());
    add(tr("Delete"), QKeySequence::UnknownKey, &LogBox::removeSelectedText, hasSelection());
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, &LogBox::selectAll, !document_.isEmpty());
    return menu;
}

void LogBox::contextMenuEvent(QContextMenuEvent* event)
{
    // Shown without a nested event loop and freed when closed, by its parent
    // at the latest.
    QMenu* menu = createContextMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
