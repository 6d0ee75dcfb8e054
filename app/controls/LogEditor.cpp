/*
 * Turns keys, mouse events, input-method text and menu actions into edits of a LogDocument and
 * moves of its caret, and tells the View about each. New edits pass through edit(), which warns
 * the view, makes the change, lets changed() update the view and then records the change in
 * history_; undo and redo take a recorded change back through the same changed(). Moves end the
 * current history step first, so typing before and after a move stays separate. goalX_ is shared
 * by the vertical moves and is negative when no column is being kept. Selections made by keyboard
 * or mouse are also offered to the primary selection where the platform has one.
 */
#include "LogEditor.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <QAction>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextLayout>

namespace {

// Text a key press types: anything but control characters (Tab, Escape, ...).
bool Types(const QKeyEvent* event)
{
    const QString text = event->text();
    // Ctrl alone makes a command, but Ctrl with Alt still types: Windows reports AltGr that way,
    // as for @ on a German keyboard. Empty text has to be refused here, because none_of below is
    // true for an empty range.
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == Qt::ControlModifier)
        return false;
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Redo by its standard keys, and by both keys that other systems use for it.
bool IsRedo(const QKeyEvent* event)
{
    const QKeyCombination key = event->keyCombination();
    return event->matches(QKeySequence::Redo) || key == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
           key == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

// The cursor moves, each with its selecting twin.
struct Move {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
};
// shortcutOverride() and handleMove() both search this table, so a key claimed from the window's
// shortcuts is one that handleMove() can carry out. The first member also picks the case in
// handleMove()'s switch; a new row needs a case there, or the caret stays where it is.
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

// The text of a selection as the clipboard hands it out. Its lines are a
// copy that shares the log's sealed blocks, and the text is built only when
// another program asks for it: selecting the whole of a long log costs
// nothing until someone pastes it.
class SelectedText : public QMimeData {
public:
    explicit SelectedText(LogLines lines) : lines_(std::move(lines)) {}

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    // Wider than formats(): a request that adds a parameter, such as text/plain;charset=utf-8, is
    // answered too.
    bool hasFormat(const QString& mimeType) const override { return mimeType.startsWith(u"text/plain"); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (!hasFormat(mimeType))
            return QVariant();
        std::string joined;
        lines_.appendJoined(0, lines_.size(), joined);
        // A request for bytes gets the stored UTF-8 as it is; any other type gets a decoded
        // QString.
        if (type.id() == QMetaType::QByteArray)
            return QByteArray(joined.data(), static_cast<qsizetype>(joined.size()));
        return QString::fromUtf8(joined.data(), static_cast<qsizetype>(joined.size()));
    }

private:
    LogLines lines_;
};

}  // namespace

LogEditor::LogEditor(LogDocument& document, View& view, QObject* parent)
    : QObject(parent), document_(document), view_(view)
{
    // Without a primary selection the member stays empty, which turns off offerSelection() and the
    // middle-button paste.
    if (QGuiApplication::clipboard()->supportsSelection())
        selectionClipboard_ = QClipboard::Selection;
}

// ---- Editing -------------------------------------------------------------------

template <typename Edit> void LogEditor::edit(LogHistory::Kind kind, Edit&& makeChange)
{
    // The view is told before anything changes, even though the edit may turn out to change
    // nothing.
    view_.textChanging();
    std::optional<LogDocument::Change> change = makeChange();
    // No change, no history entry: an edit that did nothing must not become an undo step.
    if (!change)
        return;
    changed(*change);
    // Recording comes last because it moves the change away, and changed() still has to read it.
    history_.record(std::move(*change), kind);
}

// After a change: lines may have come or gone anywhere, and the cursor's row
// must be in view.
void LogEditor::changed(const LogDocument::Change& change)
{
    // The text under the kept x may have moved, so the next vertical move measures it afresh from
    // the caret.
    goalX_ = -1;
    view_.textChanged(change);
    view_.ensureCaretVisible();
    view_.caretMoved();
}

void LogEditor::insertPlainText(const QString& text)
{
    edit(LogHistory::Kind::Other, [&] { return document_.insertText(text); });
}

void LogEditor::replace(Position from, Position to, const QString& text)
{
    // The range is made the selection and the insertion then acts on it. Both moves end the
    // history step, so the replacement does not join typing done before it.
    moveCursor(from, false);
    moveCursor(to, true);
    insertPlainText(text);
}

void LogEditor::removeSelectedText()
{
    edit(LogHistory::Kind::Other, [&] { return document_.removeSelection(); });
}

void LogEditor::undo()
{
    view_.textChanging();
    // A null result means there is nothing to undo. The change is shown but not passed to
    // record(), which would enter the undo itself as a new edit.
    if (const LogDocument::Change* change = history_.undo(document_))
        changed(*change);
}

void LogEditor::redo()
{
    view_.textChanging();
    if (const LogDocument::Change* change = history_.redo(document_))
        changed(*change);
}

void LogEditor::copy()
{
    // With nothing selected the clipboard keeps what it had. Unlike offerSelection(), this builds
    // the whole text at once.
    if (document_.hasSelection())
        QGuiApplication::clipboard()->setText(document_.selectedText());
}

void LogEditor::cut()
{
    // The copy must come first, since the removal takes away the selection it reads.
    copy();
    removeSelectedText();
}

void LogEditor::paste()
{
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.isEmpty())
        insertPlainText(pasted);
}

// ---- Cursor and selection ------------------------------------------------------

void LogEditor::moveCursor(Position position, bool keepAnchor)
{
    // Typing that follows a move starts a new undo step. This method neither resets goalX_ nor
    // scrolls; callers do so as they need, because vertical moves must keep goalX_.
    history_.endStep();
    document_.moveCaret(position, keepAnchor);
    view_.caretMoved();
}

void LogEditor::setCursorPosition(Position position, bool keepAnchor)
{
    goalX_ = -1;
    moveCursor(position, keepAnchor);
    view_.ensureCaretVisible();
}

void LogEditor::selectAll()
{
    if (document_.isEmpty())
        return;
    history_.endStep();
    document_.selectAll();
    // The view is not scrolled to the caret here, so the rows being looked at stay in place.
    view_.caretMoved();
    offerSelection();
}

// What the user selects goes to the primary selection as they select it, as
// in every text box on Linux.
void LogEditor::offerSelection()
{
    // An empty selection offers nothing, so a plain click leaves the earlier primary selection
    // available for pasting.
    if (!selectionClipboard_ || !document_.hasSelection())
        return;
    const auto [from, to] = document_.selection();
    // The clipboard owns what it is given.
    QGuiApplication::clipboard()->setMimeData(new SelectedText(document_.copy(from, to)), *selectionClipboard_);
}

// Gives the columns, start and end, of the wrapped row that holds position within its line. The
// position is clamped first, so one left over from longer text still finds a row.
std::pair<qsizetype, qsizetype> LogEditor::rowAt(Position position) const
{
    position = document_.clamped(position);
    const auto layout = view_.layoutLine(position.line);
    const QTextLine row = layout->lineForTextPosition(static_cast<int>(position.column));
    // The last row runs to the end of the line's text. A layout that finds no row gives the whole
    // line, from 0.
    if (!row.isValid() || row.lineNumber() + 1 == layout->lineCount())
        return {row.isValid() ? row.textStart() : 0, layout->text().size()};
    return {row.textStart(), row.textStart() + row.textLength()};
}

LogEditor::Position LogEditor::rowEdge(Position from, bool end) const
{
    const auto layout = view_.layoutLine(from.line);
    const QTextLine row = layout->lineForTextPosition(static_cast<int>(from.column));
    if (!row.isValid())
        return from;
    if (!end)
        return {from.line, row.textStart()};
    qsizetype edge = row.textStart() + row.textLength();
    // The end of a row that wraps is before the character it broke at; after
    // it would be the start of the next row.
    if (row.lineNumber() + 1 < layout->lineCount() && edge > row.textStart())
        --edge;
    return {from.line, edge};
}

LogEditor::Position LogEditor::rowsAway(Position from, int rows)
{
    auto layout = view_.layoutLine(from.line);
    QTextLine row = layout->lineForTextPosition(static_cast<int>(from.column));
    if (!row.isValid())
        return from;
    // Set by the first vertical move of a series and kept by the rest. Going down from x 300
    // through a short line and on to a long one therefore returns to x 300 rather than staying at
    // the short line's end.
    if (goalX_ < 0)
        goalX_ = row.cursorToX(static_cast<int>(from.column));
    qsizetype line = from.line;
    // Only the row's number is carried on: row belongs to the first layout, which the loop may
    // replace.
    int r = row.lineNumber();
    for (int step = 0; step < std::abs(rows); ++step) {
        if (rows < 0) {
            if (r > 0) {
                --r;
            } else if (line > 0) {
                layout = view_.layoutLine(--line);
                r = layout->lineCount() - 1;
            } else {
                // Moving up past the first row goes to the very start, and moving down past the
                // last one to the end of its line, whatever goalX_ says.
                return {0, 0};
            }
        } else {
            if (r + 1 < layout->lineCount()) {
                ++r;
            } else if (line + 1 < document_.lineCount()) {
                layout = view_.layoutLine(++line);
                r = 0;
            } else {
                return document_.endOf(line);
            }
        }
    }
    // xToCursor() picks the column nearest to the kept x, so a row that ends before it gives its
    // end.
    return {line, layout->lineAt(r).xToCursor(goalX_)};
}

bool LogEditor::handleMove(QKeyEvent* event)
{
    for (const Move& move : kMoves) {
        const bool select = event->matches(move.select);
        if (!select && !event->matches(move.move))
            continue;
        // Only these four go through rowsAway() and rely on goalX_; any other move forgets it.
        const bool vertical =
            move.move == QKeySequence::MoveToNextLine || move.move == QKeySequence::MoveToPreviousLine ||
            move.move == QKeySequence::MoveToNextPage || move.move == QKeySequence::MoveToPreviousPage;
        if (!vertical)
            goalX_ = -1;
        const auto [from, to] = document_.selection();
        const Position caret = document_.caret();
        const bool selected = document_.hasSelection();
        Position target = caret;
        switch (move.move) {
        case QKeySequence::MoveToNextChar:
            // Without Shift, Right over a selection lands at its end.
            target = selected && !select ? to : document_.nextChar(caret);
            break;
        case QKeySequence::MoveToPreviousChar:
            // With columns 3 to 8 selected, Left without Shift lands at 3 and Right at 8, wherever
            // the caret is. With Shift, the caret itself moves by one character.
            target = selected && !select ? from : document_.previousChar(caret);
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
            const int page = view_.pageRows();
            const int sign = move.move == QKeySequence::MoveToNextPage ? 1 : -1;
            target = rowsAway(caret, sign * page);
            // The view scrolls by as many rows as the caret moves, so the caret keeps roughly its
            // height in the window, except near the ends of the log.
            view_.scrollRows(sign * page);
            break;
        }
        default: break;
        }
        // Not setCursorPosition(), which would reset goalX_ and lose the column between two
        // presses of Up or Down.
        moveCursor(target, select);
        view_.ensureCaretVisible();
        if (select)
            offerSelection();
        return true;
    }
    return false;
}

// ---- Input ---------------------------------------------------------------------

// Keys the editor handles itself even where the window has a shortcut for them.
bool LogEditor::shortcutOverride(QKeyEvent* event) const
{
    for (QKeySequence::StandardKey key :
         {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::SelectAll, QKeySequence::Undo,
          QKeySequence::Delete, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord}) {
        if (event->matches(key))
            return true;
    }
    for (const Move& move : kMoves) {
        if (event->matches(move.move) || event->matches(move.select))
            return true;
    }
    // Typed characters are claimed as well, so that a single-letter shortcut of the window does
    // not swallow them while the user types.
    return IsRedo(event) || event->key() == Qt::Key_Backspace || Types(event);
}

bool LogEditor::keyPress(QKeyEvent* event)
{
    using Kind = LogHistory::Kind;
    // Shift and the keypad flag do not count, so Shift+Backspace deletes one character just as
    // Backspace does.
    const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (IsRedo(event)) {
        redo();
    } else if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        // The kind tells the history which way a deletion runs, keeping forward and backward
        // deletions apart.
        edit(Kind::DeletingForward, [&] { return document_.removeNextWord(); });
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        edit(Kind::DeletingBack, [&] { return document_.removePreviousWord(); });
    } else if (event->matches(QKeySequence::Delete)) {
        edit(Kind::DeletingForward, [&] { return document_.removeNextChar(); });
    } else if (event->key() == Qt::Key_Backspace && plain) {
        edit(Kind::DeletingBack, [&] { return document_.removePreviousChar(); });
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
               event->matches(QKeySequence::InsertLineSeparator)) {
        // Enter needs its own branch: its text is a carriage return, a control character that
        // Types() refuses.
        insertPlainText(QStringLiteral("\n"));
    } else if (handleMove(event)) {
    } else if (Types(event)) {
        edit(Kind::Typing, [&] { return document_.insertText(event->text()); });
    } else {
        // Only a key with no meaning here is left to the caller. A recognised one counts as
        // handled even if it changed nothing, such as Backspace at the start of the log.
        return false;
    }
    return true;
}

void LogEditor::inputMethod(QInputMethodEvent* event)
{
    const QString committed = event->commitString();
    // An event that only updates the text being composed commits nothing and leaves the document
    // alone.
    if (!committed.isEmpty()) {
        // Committed text counts as typing like key presses do, unless it brings a line break,
        // which Enter also records as Other.
        const auto kind = committed.contains(u'\n') ? LogHistory::Kind::Other : LogHistory::Kind::Typing;
        edit(kind, [&] { return document_.insertText(committed); });
    }
}

QVariant LogEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    // Only the caret's line is given as context, so the cursor and anchor answers below are
    // columns in that line.
    case Qt::ImSurroundingText: return document_.line(document_.caret().line);
    case Qt::ImCursorPosition: return static_cast<int>(document_.caret().column);
    case Qt::ImAnchorPosition: {
        const Position anchor = document_.anchor();
        const Position caret = document_.caret();
        return static_cast<int>(anchor.line == caret.line ? anchor.column : caret.column);
    }
    default: return QVariant();
    }
}

bool LogEditor::mousePress(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton)
        return selectionClipboard_.has_value();  // pastes on release
    if (event->button() != Qt::LeftButton)
        return false;
    goalX_ = -1;
    // Shift keeps the anchor and extends the selection to the click; otherwise the click drops it.
    moveCursor(view_.hit(event->position()), event->modifiers() & Qt::ShiftModifier);
    selecting_ = true;
    return true;
}

bool LogEditor::mouseMove(QMouseEvent* event)
{
    // A drag counts only if its press was handled here and the left button is still down.
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return false;
    // Dragging beyond the top or the bottom scrolls on a row at a time.
    view_.scrollTowards(event->position());
    // The hit is taken after the scrolling, so that the selection reaches the row now under the
    // mouse.
    moveCursor(view_.hit(event->position()), true);
    return true;
}

bool LogEditor::mouseRelease(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton && selectionClipboard_) {
        // The middle button pastes the primary selection where it is released.
        // The text is read first: it may be this box's own selection.
        const QString pasted = QGuiApplication::clipboard()->text(*selectionClipboard_);
        goalX_ = -1;
        // The anchor is let go, so the paste goes in at the pointer instead of replacing the
        // selected text.
        moveCursor(view_.hit(event->position()), false);
        if (!pasted.isEmpty())
            insertPlainText(pasted);
        return true;
    }
    if (event->button() != Qt::LeftButton)
        return false;
    selecting_ = false;
    // Offered once, when the drag ends, rather than for every mouse move, since each offer copies
    // the selected lines.
    offerSelection();
    return true;
}

bool LogEditor::mouseDoubleClick(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    goalX_ = -1;
    // selectWordAt() does not pass through moveCursor(), so ending the step and telling the view
    // are done here.
    history_.endStep();
    document_.selectWordAt(document_.clamped(view_.hit(event->position())));
    view_.caretMoved();
    offerSelection();
    return true;
}

// The caller owns the menu. What is enabled is decided once, from the state at this moment, so a
// menu should be created for each showing.
std::unique_ptr<QMenu> LogEditor::createContextMenu(QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    const auto add = [&](const QString& label, QKeySequence::StandardKey key, void (LogEditor::*slot)(), bool enabled) {
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        // Qt shows the text after a tab in the shortcut column without binding the key, so
        // keyPress() remains the one place that acts on it.
        QAction* action = menu->addAction(shortcut.isEmpty() ? label : label + u'\t' + shortcut);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    const bool selected = document_.hasSelection();
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    add(QStringLiteral("&Undo"), QKeySequence::Undo, &LogEditor::undo, isUndoAvailable());
    add(QStringLiteral("&Redo"), QKeySequence::Redo, &LogEditor::redo, isRedoAvailable());
    menu->addSeparator();
    add(QStringLiteral("Cu&t"), QKeySequence::Cut, &LogEditor::cut, selected);
    add(QStringLiteral("&Copy"), QKeySequence::Copy, &LogEditor::copy, selected);
    // The clipboard may have no data object at all, hence the null test before asking for text.
    add(QStringLiteral("&Paste"), QKeySequence::Paste, &LogEditor::paste, clipboard && clipboard->hasText());
    // UnknownKey gives an empty key sequence, so this entry shows its label alone.
    add(QStringLiteral("Delete"), QKeySequence::UnknownKey, &LogEditor::removeSelectedText, selected);
    menu->addSeparator();
    add(QStringLiteral("Select All"), QKeySequence::SelectAll, &LogEditor::selectAll, !document_.isEmpty());
    return menu;
}
