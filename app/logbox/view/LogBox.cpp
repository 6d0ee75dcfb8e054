/*
 * Lays out, paints and scrolls the log, one QTextLayout a line, and hands keys, mouse and input
 * method events to the editor, which calls back through its View interface. An append stores its
 * text and lets frame_ run; updateScrollBar then sets the range from the last lines that fit and
 * discards the lines laid out. shown() lays out the visible lines again when painting or a hit
 * test next asks for them, and keeps them until invalidateView. Positions on screen are viewport
 * coordinates, with kMargin added to those of a layout.
 */
#include "LogBox.h"

#include <climits>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimerEvent>

#include "LogBoxAccessible.h"

namespace {

// The height of a laid-out line: the bottom of its last row.
qreal RowsHeight(const QTextLayout& layout)
{
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.isValid() ? last.y() + last.height() : 0;
}

}  // namespace

// The editor takes the document, and the announcer takes the editor's cursor, so the three members
// must stay declared in this order, which is the order they are built in.
LogBox::LogBox(QWidget* parent)
    : QAbstractScrollArea(parent), editor_(document_, *this), announcer_(*this, document_, editor_.cursor())
{
    QAccessible::installFactory(&CreateLogBoxAccessible);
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
    // The first waiting line starts the timer and later ones leave it running, so a steady stream
    // of lines cannot hold the view back.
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
    auto layout = std::make_unique<QTextLayout>(text(i), font(), viewport());
    layout->setTextOption(wrap_);
    layout->setCacheEnabled(true);
    // A viewport 300 pixels wide leaves 300 - 2 * 4 = 292 for text; one narrower than its margins
    // still gives a width of 1.
    const qreal width = std::max(1, viewport()->width() - 2 * kMargin);
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLeadingIncluded(true);
        row.setLineWidth(width);
        // Rows are placed from y = 0 down, so whoever uses the layout adds the line's own top.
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

std::pair<qsizetype, qreal> LogBox::fitAbove(qsizetype below, qreal used, qreal room) const
{
    qsizetype top = below;
    while (top > 0) {
        const qreal height = heightOf(top - 1);
        if (used + height > room)
            break;
        used += height;
        --top;
    }
    return {top, used};
}

bool LogBox::showsEnd() const
{
    // A new box has the range 0 to 0 and so counts as showing its end, which makes it follow the
    // first lines appended.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void LogBox::updateScrollBar()
{
    // Whoever calls this catches up with the waiting lines, so the pending timer has nothing left
    // to do; the next append starts it again.
    linesWaiting_ = false;
    frame_.stop();
    QScrollBar* bar = verticalScrollBar();
    // Asked before the range changes: once the maximum has grown, the old value would no longer
    // count as the end.
    const bool followEnd = showsEnd();

    // The maximum is the first line of the last lines that fit: laying out
    // those few from the end is all it takes, however long the text.
    // The last line is shown even when it alone overflows.
    const qreal room = viewport()->height() - 2.0 * kMargin;
    const qsizetype last = shownLineCount() - 1;
    const auto [top, used] = fitAbove(last, heightOf(last), room);
    // When the whole text fits, the maximum is 0 and the bar is at its end too; this flag is what
    // makes shown() draw such a text from the top rather than held to the bottom.
    endOverflows_ = top > 0 || used > room;

    const qreal rowHeight = std::max<qreal>(1, QFontMetricsF(font()).lineSpacing());
    // A page is the number of unwrapped rows that fit: 192 pixels of room with rows of 15 give 12.
    bar->setPageStep(std::max(1, static_cast<int>(room / rowHeight)));
    bar->setSingleStep(1);
    bar->setRange(0, static_cast<int>(std::min<qsizetype>(top, INT_MAX)));
    if (followEnd)
        bar->setValue(bar->maximum());
    // Needed even when the bar's value stays the same, as the text, the font or the width may have
    // changed under it.
    invalidateView();
    announcer_.linesAppended();
}

void LogBox::invalidateView()
{
    shownValid_ = false;
    viewport()->update();
}

const std::vector<LogBox::Shown>& LogBox::shown() const
{
    if (shownValid_)
        return shown_;
    shown_.clear();
    const qreal height = viewport()->height();
    const qsizetype count = shownLineCount();
    if (showsEnd() && endOverflows_) {
        // Held to the bottom: the last line ends a margin above the bottom edge.
        qreal top = height - kMargin;
        // Goes up from the last line until one reaches the top edge, so the first line may be cut
        // off. In a viewport 100 pixels high with lines of 30, the tops are 66, 36, 6 and -24.
        for (qsizetype i = count - 1; i >= 0 && top > 0; --i) {
            auto layout = layoutLine(i);
            top -= RowsHeight(*layout);
            shown_.push_back({i, top, std::move(layout)});
        }
        // hit() counts on the lines running from top to bottom.
        std::reverse(shown_.begin(), shown_.end());
    } else {
        qreal top = kMargin;
        for (qsizetype i = std::min<qsizetype>(verticalScrollBar()->value(), count - 1); i < count && top < height;
             ++i) {
            auto layout = layoutLine(i);
            // Measured before the layout is moved into shown_.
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
    // The distances are of no use here: the bar counts lines, whose heights differ, so the view is
    // laid out afresh instead of shifted.
    invalidateView();
}

void LogBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width wraps lines differently and a new height has room for others, so the range has
    // to be worked out again.
    updateScrollBar();
}

void LogBox::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateScrollBar();
}

QRectF LogBox::characterRect(Position position) const
{
    position = document_.clamped(position);
    for (const Shown& s : shown()) {
        if (s.line != position.line)
            continue;
        const auto column = static_cast<int>(position.column);
        const QTextLine row = s.layout->lineForTextPosition(column);
        if (!row.isValid())
            break;
        // The cell reaches to the next caret place, not to the next unit, so a surrogate pair is
        // measured as one character.
        const int next = s.layout->nextCursorPosition(column);
        const qreal x = row.cursorToX(column);
        // A line's end is as wide as a space: the break the character there stands for.
        const qreal width = next > column && next <= row.textStart() + row.textLength()
                                ? row.cursorToX(next) - x
                                : QFontMetricsF(font()).horizontalAdvance(u' ');
        return QRectF(kMargin + x, s.top + row.y(), std::max<qreal>(1, width), row.height());
    }
    return QRectF();
}

void LogBox::ensureVisible(Position position)
{
    // Without this the bar's maximum could still stop short of a line just appended.
    if (linesWaiting_)
        updateScrollBar();
    position = document_.clamped(position);
    QScrollBar* bar = verticalScrollBar();
    // A line above the view becomes the first one shown.
    if (position.line < bar->value()) {
        bar->setValue(static_cast<int>(position.line));
        return;
    }
    const QRectF rect = characterRect(position);
    // The rectangle is null when the position's line is not among those shown, and then the view
    // has to scroll.
    if (!rect.isNull() && rect.top() >= 0 && rect.bottom() <= viewport()->height())
        return;
    // Scroll down just far enough that the position's row is the last one in view.
    const auto layout = layoutLine(position.line);
    const QTextLine row = layout->lineForTextPosition(static_cast<int>(position.column));
    const qreal room = viewport()->height() - 2.0 * kMargin;
    const qsizetype top = fitAbove(position.line, row.isValid() ? row.y() + row.height() : 0, room).first;
    bar->setValue(static_cast<int>(std::min<qsizetype>(top, bar->maximum())));
}

std::optional<LogBox::Position> LogBox::characterAt(QPointF point) const
{
    for (const Shown& s : shown()) {
        const QTextLayout& layout = *s.layout;
        for (int r = 0; r < layout.lineCount(); ++r) {
            const QTextLine row = layout.lineAt(r);
            // A row includes its upper edge but not its lower one, so a point on the border
            // between two rows belongs to the lower.
            if (point.y() < s.top + row.y() || point.y() >= s.top + row.y() + row.height())
                continue;
            // The character whose cell holds x, not the caret place nearest
            // to it; then only if the point is in that cell.
            const Position at{s.line, row.xToCursor(point.x() - kMargin, QTextLine::CursorOnCharacter)};
            // No character follows the end of the text, not even a break, though characterRect
            // gives that place a cell as well.
            if (at == document_.end() || !characterRect(at).contains(point))
                return std::nullopt;
            return at;
        }
    }
    return std::nullopt;
}

LogBox::Position LogBox::hit(QPointF point) const
{
    const std::vector<Shown>& rows = shown();
    // A viewport no higher than kMargin has no line laid out, so the answer comes from the scroll
    // bar.
    if (rows.empty())
        return document_.clamped({verticalScrollBar()->value(), 0});
    const Shown* target = &rows.front();
    // Picks the last line that starts at or above the point. A point above the first line keeps
    // that line and one below the last gets the last, so a place is found outside the text too.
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
    const auto [from, to] = cursor().selection();
    const Position caretAt = cursor().caret();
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
        if (caret && s.line == caretAt.line)
            s.layout->drawCursor(&painter, QPointF(kMargin, s.top), static_cast<int>(caretAt.column));
    }
}

void LogBox::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == frame_.timerId()) {
        updateScrollBar();
    } else if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        // A blink repaints just the caret's cell, widened by a pixel on either side.
        viewport()->update(characterRect(cursor().caret()).toAlignedRect().adjusted(-1, 0, 1, 0));
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void LogBox::restartBlink()
{
    // Starts in the visible phase, so the caret can be seen right after each move.
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    // The flash time covers one full cycle, shown and hidden, so 1000 ms gives a timer of 500.
    // Below 2 the half would be 0 or less; the caret then stays shown without blinking.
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

// ---- What the editing asks of the box ---------------------------------------------

int LogBox::pageRows() const
{
    return verticalScrollBar()->pageStep();
}

void LogBox::scrollRows(int rows)
{
    // A step is one line of the text, however many rows it wraps to; the bar itself keeps the
    // value within its range.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + rows);
}

void LogBox::scrollTowards(QPointF point)
{
    if (point.y() < 0)
        scrollRows(-1);
    else if (point.y() > viewport()->height())
        scrollRows(1);
}

void LogBox::textChanged(const LogDocument::Change& change)
{
    // The catch-up may start the announcer's timer for lines this edit added. The announcer's
    // textChanged must come after it: it counts those lines as told, so the timer does not tell
    // them a second time.
    updateScrollBar();
    announcer_.textChanged(change);
}

void LogBox::caretMoved()
{
    restartBlink();
    announcer_.caretMoved();
}

// ---- Input, handed to the editing ------------------------------------------------

bool LogBox::event(QEvent* event)
{
    // Accepting the override makes Qt deliver the key as a normal key press instead of triggering
    // a shortcut bound to it.
    if (event->type() == QEvent::ShortcutOverride && editor_.shortcutOverride(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void LogBox::keyPressEvent(QKeyEvent* event)
{
    // A key the editor does not use stays unaccepted, and Qt then offers it to the parent widget.
    event->setAccepted(editor_.keyPress(event));
}

void LogBox::inputMethodEvent(QInputMethodEvent* event)
{
    editor_.inputMethod(event);
    event->accept();
}

QVariant LogBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle) {
        // characterRect answers in viewport coordinates while the query wants those of the box,
        // hence the shift by the viewport's place; a width of 1 turns the character's cell into a
        // caret.
        QRectF caret = characterRect(cursor().caret());
        caret.setWidth(1);
        return caret.translated(viewport()->pos()).toRect();
    }
    const QVariant answer = editor_.inputMethodQuery(query);
    return answer.isValid() ? answer : QAbstractScrollArea::inputMethodQuery(query);
}

void LogBox::mousePressEvent(QMouseEvent* event)
{
    // An event the editor turns down goes on to the base class, here and in the other mouse
    // handlers.
    if (!editor_.mousePress(event))
        QAbstractScrollArea::mousePressEvent(event);
}

void LogBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!editor_.mouseMove(event))
        QAbstractScrollArea::mouseMoveEvent(event);
}

void LogBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (!editor_.mouseRelease(event))
        QAbstractScrollArea::mouseReleaseEvent(event);
}

void LogBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!editor_.mouseDoubleClick(event))
        QAbstractScrollArea::mouseDoubleClickEvent(event);
}

std::unique_ptr<QMenu> LogBox::createContextMenu()
{
    return editor_.createContextMenu(this);
}

void LogBox::contextMenuEvent(QContextMenuEvent* event)
{
    // Shown without a nested event loop and freed when closed, by its parent
    // at the latest.
    QMenu* menu = createContextMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
