/*
 * Lays out, paints and scrolls the log, and hands keys, mouse and input-method events to the
 * editor. appendLine stores the text and starts the frame timer; when that fires, or when flush,
 * an edit or ensureVisible comes first, updateScrollBar brings the scrolling model, the bar, the
 * view and the announcer up to date. A new bar value comes back through scrollContentsBy, so
 * scrolling by the user and by the box share one path to a repaint. Painting and the character
 * rectangles work on the lines held by the scrolling, so a change of text, width or font has to
 * pass through updateScrollBar.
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

LogBox::LogBox(QWidget* parent)
    : QAbstractScrollArea(parent),
      editor_(document_, *this),
      announcer_(*this, document_, editor_.cursor()),
      scrolling_(document_, *this, kMargin)
{
    // Qt keeps a factory once however often it is installed, so every box can do this.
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
    // Named so that the bytes outlive the string_view that points into them.
    const QByteArray utf8 = line.toUtf8();
    appendLine(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void LogBox::appendLine(std::string_view utf8)
{
    // The cursor and the selection stay where they are; the view catches up later.
    document_.appendLine(utf8);
    // Only the first waiting line starts the timer. Restarting it at each append would hold the
    // view back while lines arrive faster than kFrameInterval.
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
    // Keeps the shaped text after endLayout, since the same layout is drawn and measured again on
    // later paints.
    layout->setCacheEnabled(true);
    // A viewport 300 px wide leaves 292 for the text; one of 8 px or less still gives a width of
    // 1, so rows can be made.
    const qreal width = std::max(1, viewport()->width() - 2 * kMargin);
    qreal y = 0;
    layout->beginLayout();
    // Even an empty text yields one row, which paintEvent relies on when it takes the last row of
    // a line.
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        // Counts the leading in the row's height, to match the lineSpacing that updateScrollBar
        // uses for the page step.
        row.setLeadingIncluded(true);
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    return layout;
}

std::unique_ptr<LaidOutLine> LogBox::LayOutLine(LogDocument::Index i) const
{
    return std::make_unique<QtLaidOutLine>(layoutLine(i));
}

double LogBox::ViewHeight() const
{
    return viewport()->height();
}

void LogBox::updateScrollBar()
{
    // Clearing the flag and stopping the timer together lets the next append start a new wait,
    // whoever asked for this update.
    linesWaiting_ = false;
    frame_.stop();
    scrolling_.Update();
    const qreal rowHeight = QFontMetricsF(font()).lineSpacing();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(scrolling_.PageRows(rowHeight));
    bar->setSingleStep(1);
    syncScrollBar();
    // Needed even after syncScrollBar: a bar whose value stays the same reports nothing, yet the
    // lines on screen may have changed.
    invalidateView();
    announcer_.linesAppended();
}

void LogBox::syncScrollBar()
{
    // The bar reports back through scrollContentsBy, with the same value.
    QScrollBar* bar = verticalScrollBar();
    // The range goes first because the bar pulls a value into it: with the maximum still at 100, a
    // value of 120 would end up as 100.
    bar->setRange(0, static_cast<int>(std::min<qsizetype>(scrolling_.Maximum(), INT_MAX)));
    bar->setValue(static_cast<int>(std::min<qsizetype>(scrolling_.Value(), INT_MAX)));
}

void LogBox::invalidateView()
{
    scrolling_.Invalidate();
    viewport()->update();
}

// The deltas are ignored: the bar counts lines, not pixels, so the model takes the bar's value
// itself.
void LogBox::scrollContentsBy(int, int)
{
    // The user moved the bar, or the box did through it.
    scrolling_.SetValue(verticalScrollBar()->value());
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
    // Both can change the row heights and wrapping that the layouts and the page step were worked
    // out from.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateScrollBar();
}

QRectF LogBox::characterRect(Position position) const
{
    // A position past the text becomes the nearest one in it, so a null result means that its line
    // or row is not laid out on screen.
    position = document_.clamped(position);
    for (const Shown& s : shown()) {
        if (s.line != position.line)
            continue;
        const auto column = static_cast<int>(position.column);
        const QTextLine row = s.layout.Layout().lineForTextPosition(column);
        if (!row.isValid())
            break;
        // Steps over a whole character: a surrogate pair at columns 4 and 5 gets one cell, from 4
        // to 6. At the line's end it stays put, so next equals column.
        const int next = s.layout.Layout().nextCursorPosition(column);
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
    // The position may be in a line that the scrolling model has not taken in yet.
    if (linesWaiting_)
        updateScrollBar();
    scrolling_.EnsureVisible(position);
    syncScrollBar();
}

std::optional<LogBox::Position> LogBox::characterAt(QPointF point) const
{
    for (const Shown& s : shown()) {
        const QTextLayout& layout = s.layout.Layout();
        for (int r = 0; r < layout.lineCount(); ++r) {
            const QTextLine row = layout.lineAt(r);
            // A row holds its top edge but not its bottom one, so a point on the border of two
            // rows belongs to the lower row only.
            if (point.y() < s.top + row.y() || point.y() >= s.top + row.y() + row.height())
                continue;
            // The character whose cell holds x, not the caret place nearest
            // to it; then only if the point is in that cell.
            const Position at{s.line, row.xToCursor(point.x() - kMargin, QTextLine::CursorOnCharacter)};
            if (at == document_.end() || !characterRect(at).contains(point))
                return std::nullopt;
            return at;
        }
    }
    return std::nullopt;
}

LogBox::Position LogBox::hit(QPointF point) const
{
    return scrolling_.Hit(point.x(), point.y());
}

// ---- Painting ----------------------------------------------------------------

void LogBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPalette& colours = palette();
    painter.setPen(colours.color(QPalette::Text));
    const auto [from, to] = cursor().selection();
    const Position caretAt = cursor().caret();
    // The blink phase alone is not enough: restartBlink sets caretShown_ without focus too.
    const bool caret = hasFocus() && caretShown_;
    const QRectF area = event->rect();
    for (const Shown& s : shown()) {
        const QRectF bounds(0, s.top, viewport()->width(), s.layout.LineHeight());
        // A blink repaints just the caret's rectangle, so most lines are passed over here.
        if (!bounds.intersects(area))
            continue;
        QList<QTextLayout::FormatRange> selected;
        if (from != to && s.line >= from.line && s.line <= to.line) {
            QTextLayout::FormatRange range;
            range.start = s.line == from.line ? static_cast<int>(from.column) : 0;
            const qsizetype end = s.line == to.line ? to.column : s.layout.Layout().text().size();
            range.length = static_cast<int>(end) - range.start;
            range.format.setBackground(colours.brush(QPalette::Highlight));
            range.format.setForeground(colours.brush(QPalette::HighlightedText));
            selected.push_back(range);
            if (s.line < to.line) {
                // The line break is selected too: show it as a space, so that
                // a selected empty line shows.
                const QTextLine last = s.layout.Layout().lineAt(s.layout.Layout().lineCount() - 1);
                const qreal space = QFontMetricsF(font()).horizontalAdvance(u' ');
                painter.fillRect(
                    QRectF(kMargin + last.x() + last.naturalTextWidth(), s.top + last.y(), space, last.height()),
                    colours.brush(QPalette::Highlight));
            }
        }
        s.layout.Layout().draw(&painter, QPointF(kMargin, s.top), selected);
        if (caret && s.line == caretAt.line)
            s.layout.Layout().drawCursor(&painter, QPointF(kMargin, s.top), static_cast<int>(caretAt.column));
    }
}

void LogBox::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == frame_.timerId()) {
        updateScrollBar();
    } else if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        // The caret stands at the left edge of its character's cell; the extra pixel on each side
        // leaves room for its width.
        viewport()->update(characterRect(cursor().caret()).toAlignedRect().adjusted(-1, 0, 1, 0));
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void LogBox::restartBlink()
{
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    // The flash time covers a full cycle, so each phase lasts half of it: 1000 ms gives 500. Below
    // 2 the half would be 0 or less, and the caret stays lit without blinking.
    if (hasFocus() && flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
    // The whole viewport, because the caret's former place has to be cleared and is not
    // remembered.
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

int LogBox::PageRows() const
{
    return verticalScrollBar()->pageStep();
}

void LogBox::ScrollRows(int rows)
{
    // The bar holds the sum within its range, and its change reaches the scrolling model through
    // scrollContentsBy.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + rows);
}

void LogBox::scrollTowards(QPointF point)
{
    // One step a call, so scrolling on during a drag takes repeated calls; a point within the
    // viewport's height moves nothing.
    if (point.y() < 0)
        ScrollRows(-1);
    else if (point.y() > viewport()->height())
        ScrollRows(1);
}

void LogBox::TextChanged(const LogDocument::Change& change)
{
    // This also runs linesAppended, which may take lines the edit added for appended ones and
    // start its timer. textChanged must follow: it counts them as told, so the timer finds nothing
    // of them to send.
    updateScrollBar();
    announcer_.textChanged(change);
}

void LogBox::CaretMoved()
{
    // Starts a fresh visible phase, so the caret shows at its new place at once.
    restartBlink();
    announcer_.caretMoved();
}

// ---- Input, handed to the editing ------------------------------------------------

bool LogBox::event(QEvent* event)
{
    // Accepting the override makes Qt deliver the key as a key press to the box instead of firing
    // a shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && editor_.shortcutOverride(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void LogBox::keyPressEvent(QKeyEvent* event)
{
    // A key the editor does not use is left unaccepted and so goes on to the parent widget.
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
        QRectF caret = characterRect(cursor().caret());
        // The character's cell is narrowed to its left edge, then moved from viewport to box
        // coordinates, which is what the input method expects.
        caret.setWidth(1);
        return caret.translated(viewport()->pos()).toRect();
    }
    const QVariant answer = editor_.inputMethodQuery(query);
    // An invalid answer means the editor has none for this query, so the base class gets its turn.
    return answer.isValid() ? answer : QAbstractScrollArea::inputMethodQuery(query);
}

void LogBox::mousePressEvent(QMouseEvent* event)
{
    // As with the other mouse handlers below, the base class sees only what the editor turns down.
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
