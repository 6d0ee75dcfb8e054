/*
 * Shows and edits a long text kept as UTF-8 lines, laying out just what the view needs. Appending
 * stores lines at once and lets a timer bring the view up to date later, while typed, pasted and
 * deleted text ends in replaceSelection. Both lead to updateScrollBar, which finds the scroll
 * range from the last lines and drops the cached layouts. Painting, hit testing and cursor
 * placement share that cache through shown(), which rebuilds it on demand. Cursor and selection
 * are two line-and-column positions, so code that changes text, font or width must refresh the
 * layouts before asking where the cursor is.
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
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimerEvent>

namespace {

// A byte of 0x80 or above leaves its top bit in bits, so one comparison at the end answers for the
// whole text. Empty text counts as ASCII.
bool IsAscii(std::string_view text) noexcept
{
    unsigned char bits = 0;
    for (char c : text)
        bits |= static_cast<unsigned char>(c);
    return bits < 0x80;
}

// The view borrows the array's bytes, so the array must outlive it. Callers therefore keep the
// QByteArray in a named variable rather than passing a temporary.
std::string_view View(const QByteArray& bytes) noexcept
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QString Decode(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The height of a laid-out line: the bottom of its last row.
qreal RowsHeight(const QTextLayout& layout)
{
    // Qt gives empty text one row as well, so an empty line still takes up height.
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.isValid() ? last.y() + last.height() : 0;
}

// Text typed or pasted: every kind of line break becomes '\n'.
QString WithPlainBreaks(QString text)
{
    // The pair goes first: otherwise "a\r\nb" would have its '\r' turned into a second '\n' and
    // gain an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : text) {
        if (c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    }
    return text;
}

// Text a key press types: anything but control characters (Tab, Escape, ...).
bool Types(const QKeyEvent* event)
{
    const QString text = event->text();
    // Ctrl by itself marks a command, but Ctrl together with Alt passes, since that is how AltGr
    // characters arrive on some keyboards.
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == Qt::ControlModifier)
        return false;
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The cursor moves, each with its selecting twin.
struct Move {
    // Names the movement for both twins: handleMove switches on it even when the selecting key was
    // pressed. The select key merely decides whether the anchor stays behind.
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
};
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
    // event() asks this before the window's shortcuts get their turn. A key newly handled in
    // keyPressEvent has to be covered here too if a window shortcut must not take it.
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
    // A bar that came and went would change the viewport's width, and with it the wrapping and the
    // heights that the scroll range is worked out from.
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
    appendLine(View(utf8));
}

// Splits at '\n' and keeps empty pieces: "a\n" adds two lines, "a" and "", and empty text adds one
// empty line. The text is stored at once, so the reading methods see it before the view does.
void LogBox::appendLine(std::string_view utf8)
{
    for (;;) {
        const std::size_t end = utf8.find('\n');
        appendOne(utf8.substr(0, end));
        if (end == std::string_view::npos)
            break;
        utf8.remove_prefix(end + 1);
    }
    // Positions are lines and columns, so a line added after the last one
    // moves neither the cursor nor the selection. The view catches up later.
    if (!linesWaiting_) {
        // The timer starts with the first waiting line and is not restarted by later ones. A
        // steady stream of lines therefore can't keep pushing the update back, and many lines
        // share one layout pass.
        linesWaiting_ = true;
        frame_.start(kFrameInterval, this);
    }
}

void LogBox::appendOne(std::string_view utf8)
{
    // Lines are kept as valid UTF-8, so that a column counted in one line's
    // decoding holds in the decoding of the whole text: a stray byte turns
    // into U+FFFD here, once.
    if (IsAscii(utf8)) {
        // ASCII is already valid UTF-8, so it is stored without the round trip through QString.
        lines_.append(utf8);
    } else {
        const QByteArray clean = Decode(utf8).toUtf8();
        lines_.append(View(clean));
    }
}

void LogBox::flush()
{
    // Does now what the timer would do later; updateScrollBar also stops the timer, so the work
    // isn't done twice.
    if (linesWaiting_)
        updateScrollBar();
}

// ---- Reading ---------------------------------------------------------------

QString LogBox::text(qsizetype i) const
{
    // An index out of range reads as an empty line. endOf relies on this in an empty box, where it
    // can be asked for line -1.
    if (i < 0 || i >= lineCount())
        return QString();
    return Decode(lines_.line(static_cast<std::size_t>(i)));
}

QString LogBox::line(qsizetype i) const
{
    return text(i);
}

QString LogBox::lastLine() const
{
    return lines_.empty() ? QString() : Decode(lines_.back());
}

QString LogBox::toPlainText() const
{
    std::string joined;
    lines_.appendJoined(0, lines_.size(), joined);
    return Decode(joined);
}

QString LogBox::selectedText() const
{
    // Columns count UTF-16 units of the decoded line, not bytes of the stored one. The ends are
    // therefore cut from decoded text, and just the whole lines between them are taken as stored
    // bytes.
    const auto [from, to] = selection();
    if (from == to)
        return QString();
    if (from.line == to.line)
        return text(from.line).mid(from.column, to.column - from.column);
    // Many lines: gather their UTF-8 and decode once.
    const QByteArray head = QStringView(text(from.line)).mid(from.column).toUtf8();
    const QByteArray tail = QStringView(text(to.line)).left(to.column).toUtf8();
    const auto middle = static_cast<std::size_t>(to.line - from.line - 1);
    const auto middleFrom = static_cast<std::size_t>(from.line + 1);
    std::string joined;
    joined.reserve(View(head).size() + View(tail).size() + 2 + lines_.joinedSize(middleFrom, middle));
    joined.append(View(head));
    joined.push_back('\n');
    if (middle > 0) {
        lines_.appendJoined(middleFrom, middle, joined);
        joined.push_back('\n');
    }
    joined.append(View(tail));
    return Decode(joined);
}

std::pair<LogBox::Position, LogBox::Position> LogBox::selection() const
{
    // The anchor stays where selecting began and the caret moves, so either may come first. Code
    // that cuts, paints or replaces text needs them in text order.
    return anchor_ < caret_ ? std::pair(anchor_, caret_) : std::pair(caret_, anchor_);
}

LogBox::Position LogBox::endOf(qsizetype line) const
{
    return {line, text(line).size()};
}

LogBox::Position LogBox::clamped(Position position) const
{
    // With no lines the upper bound below would be -1, less than the lower bound, which std::clamp
    // doesn't allow.
    if (lines_.empty())
        return {};
    // The line is settled before the column, because the column's limit is the length of the line
    // finally chosen.
    position.line = std::clamp<qsizetype>(position.line, 0, lineCount() - 1);
    const QString line = text(position.line);
    position.column = std::clamp<qsizetype>(position.column, 0, line.size());
    // Never between the two halves of a surrogate pair.
    if (position.column > 0 && position.column < line.size() && line.at(position.column).isLowSurrogate() &&
        line.at(position.column - 1).isHighSurrogate())
        --position.column;
    return position;
}

// ---- Layout and scrolling ----------------------------------------------------

std::unique_ptr<QTextLayout> LogBox::layoutLine(qsizetype i) const
{
    // Wraps the line to the viewport's width and stacks its rows from y = 0, so row positions are
    // relative to the line's own top. Callers add the line's place in the view and the margin.
    auto layout = std::make_unique<QTextLayout>(text(i), font(), viewport());
    layout->setTextOption(wrap_);
    layout->setCacheEnabled(true);
    // A viewport narrower than its margins would give a width of zero or less; one pixel keeps the
    // layout valid.
    const qreal width = std::max(1, viewport()->width() - 2 * kMargin);
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLeadingIncluded(true);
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
    // Also true when the whole text fits, as value and maximum are then both 0. Lines appended to
    // a short text are thus followed from the start.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

// Brings range, page step and cached layouts in line with the text, the font and the viewport's
// size. It must run after a change to one of these and before the cursor's place is asked for.
void LogBox::updateScrollBar()
{
    linesWaiting_ = false;
    frame_.stop();
    QScrollBar* bar = verticalScrollBar();
    // Asked before the range changes: once the maximum has grown, a view that was at the end would
    // no longer look so and would stop following.
    const bool followEnd = showsEnd();

    // The maximum is the first line of the last lines that fit: laying out
    // those few from the end is all it takes, however long the text.
    const qreal room = viewport()->height() - 2.0 * kMargin;
    const qsizetype count = shownLineCount();
    qreal used = 0;
    qsizetype top = count;
    while (top > 0) {
        const qreal height = heightOf(top - 1);
        if (top < count && used + height > room)
            break;
        used += height;
        --top;
    }
    // The second half covers a single line taller than the view: top reaches 0, yet the text
    // doesn't fit. shown() uses this to choose between filling from the bottom and from the top.
    endOverflows_ = top > 0 || used > room;

    const qreal rowHeight = std::max<qreal>(1, QFontMetricsF(font()).lineSpacing());
    // The page step counts text rows, rounded down: a room of 300 and rows of 18 give 16. At least
    // 1 keeps the page keys moving in a very low window.
    bar->setPageStep(std::max(1, static_cast<int>(room / rowHeight)));
    bar->setSingleStep(1);
    bar->setRange(0, static_cast<int>(std::min<qsizetype>(top, INT_MAX)));
    if (followEnd)
        bar->setValue(bar->maximum());
    // Needed even if the bar's value stayed the same, because Qt then makes no call to
    // scrollContentsBy and the old layouts would be painted again.
    invalidateView();
}

void LogBox::invalidateView()
{
    // Marks the layouts stale without rebuilding them. Several changes in a row cost one rebuild,
    // at the next call of shown().
    shownValid_ = false;
    viewport()->update();
}

// Returns the lines in view from top to bottom, each with its layout and the y of its top edge.
// The reference is good until the next rebuild, so nothing that scrolls or edits may run while it
// is in use.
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
        // Fills upwards until the top edge is passed, so the first line may be cut off. In a view
        // 104 high with a margin of 2, lines of 40 get tops of 62, 22 and -18. The first line
        // shown can therefore lie before the bar's value.
        for (qsizetype i = count - 1; i >= 0 && top > 0; --i) {
            auto layout = layoutLine(i);
            top -= RowsHeight(*layout);
            shown_.push_back({i, top, std::move(layout)});
        }
        std::reverse(shown_.begin(), shown_.end());
    } else {
        qreal top = kMargin;
        // The value is the index of the first line, not a pixel offset, so a line starts at the
        // top margin here and the last one may run past the bottom edge.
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
    // The bar counts lines of differing heights, so the distances given here aren't pixels and the
    // old picture can't simply be shifted.
    invalidateView();
}

void LogBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width wraps the lines anew and a new height changes how many fit, so both the range
    // and the layouts are out of date.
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
    // The result is in viewport coordinates, and null when the cursor's line isn't in view;
    // ensureCursorVisible takes null as a reason to scroll.
    for (const Shown& s : shown()) {
        if (s.line != caret_.line)
            continue;
        const QTextLine row = s.layout->lineForTextPosition(static_cast<int>(caret_.column));
        if (!row.isValid())
            break;
        return QRectF(kMargin + row.cursorToX(static_cast<int>(caret_.column)), s.top + row.y(), 1, row.height());
    }
    return QRectF();
}

void LogBox::ensureCursorVisible()
{
    // With lines still waiting, the bar has its old maximum and would cut a value meant for one of
    // them down to it.
    if (linesWaiting_)
        updateScrollBar();
    QScrollBar* bar = verticalScrollBar();
    if (caret_.line < bar->value()) {
        bar->setValue(static_cast<int>(caret_.line));
        return;
    }
    const QRectF rect = cursorRect();
    if (!rect.isNull() && rect.top() >= 0 && rect.bottom() <= viewport()->height())
        return;
    // Scroll down just far enough that the cursor's row is the last one in view.
    const auto layout = layoutLine(caret_.line);
    const QTextLine row = layout->lineForTextPosition(static_cast<int>(caret_.column));
    const qreal room = viewport()->height() - 2.0 * kMargin;
    qreal used = row.isValid() ? row.y() + row.height() : 0;
    qsizetype top = caret_.line;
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
        return clamped({verticalScrollBar()->value(), 0});
    // A point above the first line counts as in it, and one below the last line as in that. This
    // lets a drag beyond the edge still find a position.
    const Shown* target = &rows.front();
    for (const Shown& s : rows) {
        if (point.y() >= s.top)
            target = &s;
    }
    const QTextLayout& layout = *target->layout;
    const qreal y = point.y() - target->top;
    int r = 0;
    // Stops at the last row at the latest, so a point under the line's rows falls into the bottom
    // one.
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
    const auto [from, to] = selection();
    const bool caret = hasFocus() && caretShown_;
    const QRectF area = event->rect();
    for (const Shown& s : shown()) {
        // A blink asks for just the cursor's strip to be repainted, so lines outside the damaged
        // area are skipped.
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
                painter.fillRect(QRectF(kMargin + last.x() + last.naturalTextWidth(), s.top + last.y(), space, last.height()),
                                 colours.brush(QPalette::Highlight));
            }
        }
        s.layout->draw(&painter, QPointF(kMargin, s.top), selected);
        if (caret && s.line == caret_.line)
            s.layout->drawCursor(&painter, QPointF(kMargin, s.top), static_cast<int>(caret_.column));
    }
}

void LogBox::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == frame_.timerId()) {
        updateScrollBar();
    } else if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        // Widened by a pixel on both sides so that the drawn cursor is wholly covered when it is
        // erased.
        viewport()->update(cursorRect().toAlignedRect().adjusted(-1, 0, 1, 0));
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void LogBox::restartBlink()
{
    // Starting with the cursor shown keeps it visible while it is being moved, rather than leaving
    // it in the dark half of a blink.
    caretShown_ = true;
    // The flash time covers one cycle of on and off, so half of it is one phase: 1000 gives 500
    // ms. Below 2 the half would be 0, and the cursor then stays on without blinking.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
    // The whole viewport, since moveCursor relies on this to show a changed selection as well as
    // the cursor.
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
    // Takes the position as it is: callers clamp it first where it may be out of range. It neither
    // scrolls nor touches goalX_, so vertical moves can keep their goal across calls.
    caret_ = position;
    if (!keepAnchor)
        anchor_ = position;
    restartBlink();
}

void LogBox::setCursorPosition(Position position, bool keepAnchor)
{
    // A negative goalX_ means no goal: the next vertical move takes it from the cursor's place at
    // that time.
    goalX_ = -1;
    moveCursor(clamped(position), keepAnchor);
    ensureCursorVisible();
}

void LogBox::selectAll()
{
    if (lines_.empty())
        return;
    anchor_ = {};
    caret_ = endOf(lineCount() - 1);
    restartBlink();
}

void LogBox::selectWordAt(Position at)
{
    const QString line = text(at.line);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, line);
    words.setPosition(at.column);
    // In "ab cd", column 4 lies inside a word: the previous boundary is 3 and the next one 5,
    // which selects "cd". A column already on a boundary selects what follows it.
    qsizetype start = words.isAtBoundary() ? at.column : words.toPreviousBoundary();
    words.setPosition(std::max<qsizetype>(start, 0));
    qsizetype end = words.toNextBoundary();
    // The finder returns -1 when it runs out of boundaries; that becomes the start or the end of
    // the line.
    start = std::max<qsizetype>(start, 0);
    end = end < 0 ? line.size() : end;
    moveCursor({at.line, start}, false);
    moveCursor({at.line, end}, true);
}

LogBox::Position LogBox::nextChar(Position from) const
{
    const QString line = text(from.line);
    // Qt steps over a whole visible character, so a surrogate pair or a letter with combining
    // marks isn't split. The line break counts as one step, and at the end of the text the
    // position comes back unchanged.
    if (from.column < line.size())
        return {from.line, QTextLayout(line).nextCursorPosition(static_cast<int>(from.column))};
    return from.line + 1 < lineCount() ? Position{from.line + 1, 0} : from;
}

LogBox::Position LogBox::previousChar(Position from) const
{
    if (from.column > 0)
        return {from.line, QTextLayout(text(from.line)).previousCursorPosition(static_cast<int>(from.column))};
    return from.line > 0 ? endOf(from.line - 1) : from;
}

LogBox::Position LogBox::nextWord(Position from) const
{
    const QString line = text(from.line);
    // A word move stops at the end of the line; crossing the break takes a step of its own.
    // Deleting by words uses the same steps.
    if (from.column < line.size())
        return {from.line, QTextLayout(line).nextCursorPosition(static_cast<int>(from.column), QTextLayout::SkipWords)};
    return from.line + 1 < lineCount() ? Position{from.line + 1, 0} : from;
}

LogBox::Position LogBox::previousWord(Position from) const
{
    if (from.column > 0) {
        const QTextLayout layout(text(from.line));
        return {from.line, layout.previousCursorPosition(static_cast<int>(from.column), QTextLayout::SkipWords)};
    }
    return from.line > 0 ? endOf(from.line - 1) : from;
}

LogBox::Position LogBox::rowEdge(Position from, bool end) const
{
    const auto layout = layoutLine(from.line);
    const QTextLine row = layout->lineForTextPosition(static_cast<int>(from.column));
    if (!row.isValid())
        return from;
    if (!end)
        return {from.line, row.textStart()};
    // For a wrapped row that starts at 10 and holds 5 characters, this gives 15, which the step
    // below turns into 14. The last row keeps its true end.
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
    // The x is remembered over successive vertical moves, so passing through a short row doesn't
    // pull the cursor to the left for good. Other moves and edits reset it.
    if (goalX_ < 0)
        goalX_ = row.cursorToX(static_cast<int>(from.column));
    qsizetype line = from.line;
    int r = row.lineNumber();
    // Counts wrapped rows and lays out a further line just when the walk enters it. Going beyond
    // the first row gives the start of the text, going beyond the last its end.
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
                return clamped(endOf(line));
            }
        }
    }
    return {line, layout->lineAt(r).xToCursor(goalX_)};
}

bool LogBox::handleMove(QKeyEvent* event)
{
    for (const Move& move : kMoves) {
        // Both twins are tried before moving on to the next pair, and the first pair that matches
        // decides the movement.
        const bool select = event->matches(move.select);
        if (!select && !event->matches(move.move))
            continue;
        const bool vertical = move.move == QKeySequence::MoveToNextLine || move.move == QKeySequence::MoveToPreviousLine ||
                              move.move == QKeySequence::MoveToNextPage || move.move == QKeySequence::MoveToPreviousPage;
        if (!vertical)
            goalX_ = -1;
        const auto [from, to] = selection();
        Position target = caret_;
        switch (move.move) {
        case QKeySequence::MoveToNextChar:
            // Without Shift, Right over a selection lands at its end.
            target = hasSelection() && !select ? to : nextChar(caret_);
            break;
        case QKeySequence::MoveToPreviousChar:
            target = hasSelection() && !select ? from : previousChar(caret_);
            break;
        case QKeySequence::MoveToNextWord: target = nextWord(caret_); break;
        case QKeySequence::MoveToPreviousWord: target = previousWord(caret_); break;
        case QKeySequence::MoveToNextLine: target = rowsAway(caret_, 1); break;
        case QKeySequence::MoveToPreviousLine: target = rowsAway(caret_, -1); break;
        case QKeySequence::MoveToStartOfLine: target = rowEdge(caret_, false); break;
        case QKeySequence::MoveToEndOfLine: target = rowEdge(caret_, true); break;
        case QKeySequence::MoveToStartOfBlock: target = {caret_.line, 0}; break;
        case QKeySequence::MoveToEndOfBlock: target = endOf(caret_.line); break;
        case QKeySequence::MoveToStartOfDocument: target = {}; break;
        // In an empty box this asks for line -1; clamped() below turns that into the start.
        case QKeySequence::MoveToEndOfDocument: target = endOf(lineCount() - 1); break;
        case QKeySequence::MoveToNextPage:
        case QKeySequence::MoveToPreviousPage: {
            const int page = verticalScrollBar()->pageStep();
            const int sign = move.move == QKeySequence::MoveToNextPage ? 1 : -1;
            target = rowsAway(caret_, sign * page);
            // The view moves along with the cursor, which stays near its place on the screen.
            // ensureCursorVisible then corrects what differs.
            verticalScrollBar()->setValue(verticalScrollBar()->value() + sign * page);
            break;
        }
        default: break;
        }
        moveCursor(clamped(target), select);
        ensureCursorVisible();
        return true;
    }
    return false;
}

// ---- Editing -------------------------------------------------------------------

void LogBox::insertPlainText(const QString& text)
{
    replaceSelection(WithPlainBreaks(text));
}

void LogBox::removeSelectedText()
{
    if (hasSelection())
        replaceSelection(QString());
}

// Insertion and deletion both come through here, deletion with empty text. Line breaks in typed
// must already be '\n', since it is split at nothing else.
void LogBox::replaceSelection(QString typed)
{
    const auto [from, to] = selection();
    // The lines from..to become head + typed + tail, split at its breaks.
    const QString first = text(from.line);
    QString joined = first.left(from.column);
    const qsizetype headSize = joined.size();
    joined += typed;
    joined += QStringView(from.line == to.line ? first : text(to.line)).mid(to.column);
    const QByteArray utf8 = joined.toUtf8();
    // The parts point into utf8, which must stay alive and unchanged until lines_.replace has
    // returned.
    std::vector<std::string_view> parts;
    for (std::string_view rest = View(utf8);;) {
        const std::size_t end = rest.find('\n');
        parts.push_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    // An empty box has no line to replace, so the parts are purely inserted there.
    const std::size_t replaced = lines_.empty() ? 0 : static_cast<std::size_t>(to.line - from.line + 1);
    lines_.replace(static_cast<std::size_t>(from.line), replaced, parts);
    // Emptied by hand, the box is empty as at the start: the next line
    // appended is its first.
    if (lines_.size() == 1 && lines_.back().empty())
        lines_.clear();

    const qsizetype lastBreak = typed.lastIndexOf(u'\n');
    caret_ = lastBreak < 0 ? Position{from.line, headSize + typed.size()}
                           : Position{from.line + typed.count(u'\n'), typed.size() - lastBreak - 1};
    anchor_ = caret_;
    goalX_ = -1;
    // Comes before ensureCursorVisible, which would otherwise measure against the old range and
    // the cached layouts of the old text.
    updateScrollBar();
    ensureCursorVisible();
    restartBlink();
}

void LogBox::copy()
{
    // Without a selection the clipboard keeps what it holds.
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
    if (!pasted.isEmpty())
        insertPlainText(pasted);
}

// ---- Input ---------------------------------------------------------------------

bool LogBox::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && OwnsKey(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // triggering the window's shortcut.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void LogBox::keyPressEvent(QKeyEvent* event)
{
    // Shift and the keypad flag don't change what Backspace does; with other modifiers it is left
    // to the standard key bindings.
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
        // With nothing selected, the stretch to delete is first made the selection. At the edge of
        // the text the anchor then equals the cursor, and nothing is removed.
        if (!hasSelection())
            anchor_ = event->matches(QKeySequence::DeleteEndOfWord) ? nextWord(caret_) : previousWord(caret_);
        removeSelectedText();
    } else if (event->matches(QKeySequence::Delete) || (event->key() == Qt::Key_Backspace && plain)) {
        if (!hasSelection())
            anchor_ = event->key() == Qt::Key_Backspace ? previousChar(caret_) : nextChar(caret_);
        removeSelectedText();
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
               event->matches(QKeySequence::InsertLineSeparator)) {
        // Enter has to be matched before Types: its text is a control character, which Types turns
        // down.
        insertPlainText(QStringLiteral("\n"));
    } else if (handleMove(event)) {
    } else if (Types(event)) {
        insertPlainText(event->text());
    } else {
        // Keys such as Tab and Escape go on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
}

void LogBox::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty())
        insertPlainText(event->commitString());
    event->accept();
}

QVariant LogBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    // The rectangle is in viewport coordinates, while the query is answered in those of the whole
    // widget.
    case Qt::ImCursorRectangle: return cursorRect().translated(viewport()->pos()).toRect();
    case Qt::ImSurroundingText: return text(caret_.line);
    case Qt::ImCursorPosition: return static_cast<int>(caret_.column);
    case Qt::ImAnchorPosition:
        // The surrounding text is the cursor's line alone, so an anchor in another line has no
        // column in it. The cursor's own column is given instead, which reads as no selection.
        return static_cast<int>(anchor_.line == caret_.line ? anchor_.column : caret_.column);
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void LogBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    goalX_ = -1;
    moveCursor(clamped(hit(event->position())), event->modifiers() & Qt::ShiftModifier);
    selecting_ = true;
}

void LogBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(event);
    // Dragging beyond the top or the bottom scrolls on a line at a time.
    QScrollBar* bar = verticalScrollBar();
    // Scrolling comes before the hit test, so that the selection grows to the line just brought
    // into view.
    if (event->position().y() < 0)
        bar->setValue(bar->value() - 1);
    else if (event->position().y() > viewport()->height())
        bar->setValue(bar->value() + 1);
    moveCursor(clamped(hit(event->position())), true);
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
    // The release after the first click has cleared selecting_, and it isn't set here, so moving
    // the mouse before the second release leaves the word selected as it is.
    selectWordAt(clamped(hit(event->position())));
}

std::unique_ptr<QMenu> LogBox::createContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    const auto add = [&](const QString& label, QKeySequence::StandardKey key, void (LogBox::*slot)(), bool enabled) {
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        // Text after a tab is shown in the menu's shortcut column. The action gets no real
        // shortcut: the keys themselves are handled in keyPressEvent.
        QAction* action = menu->addAction(shortcut.isEmpty() ? label : label + u'\t' + shortcut);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    // Whether an entry is enabled is settled when the menu is built, so a menu is made afresh for
    // each request.
    add(tr("Cu&t"), QKeySequence::Cut, &LogBox::cut, hasSelection());
    add(tr("&Copy"), QKeySequence::Copy, &LogBox::copy, hasSelection());
    add(tr("&Paste"), QKeySequence::Paste, &LogBox::paste, clipboard && clipboard->hasText());
    add(tr("Delete"), QKeySequence::UnknownKey, &LogBox::removeSelectedText, hasSelection());
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, &LogBox::selectAll, !lines_.empty());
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
