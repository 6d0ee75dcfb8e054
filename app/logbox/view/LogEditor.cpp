#include "LogEditor.h"

#include <algorithm>
#include <optional>
#include <string>

#include <QAction>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextLayout>

#include "QtText.h"

namespace {

// Text a key press types: anything but control characters (Tab, Escape, ...).
bool Types(const QKeyEvent* event)
{
    const QString text = event->text();
    // Control alone marks a command, but Control with Alt passes, because some keyboards report
    // AltGr that way and it types characters such as @.
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == Qt::ControlModifier)
        return false;
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Redo by its standard keys, and by both keys that other systems use for it.
bool IsRedo(const QKeyEvent* event)
{
    // The two extra combinations are compared whole, so a further modifier, such as Alt with
    // Control+Y, does not count as redo.
    const QKeyCombination key = event->keyCombination();
    return event->matches(QKeySequence::Redo) || key == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
           key == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

// Backspace alone: with Control or Alt it is some other key's.
bool IsBackspace(const QKeyEvent* event)
{
    // Shift and the keypad flag are masked out before the test, so Shift+Backspace still deletes;
    // any other modifier makes the key fail here.
    return event->key() == Qt::Key_Backspace && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
}

// Both kinds of separator count as one break, since the document knows only '\n' between lines.
bool IsBreak(const QKeyEvent* event)
{
    return event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator);
}

// Makes a plain function out of a standard key, so that it fits the function pointer in the key
// table beside the handwritten tests.
template <QKeySequence::StandardKey key> bool Is(const QKeyEvent* event)
{
    return event->matches(key);
}

// The caret's moves by their keys, each with its selecting twin.
struct MoveKeys {
    LogCaretMove move;
    QKeySequence::StandardKey moving;
    QKeySequence::StandardKey selecting;
};
constexpr MoveKeys kMoves[] = {
    {LogCaretMove::NextChar, QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
    {LogCaretMove::PreviousChar, QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
    {LogCaretMove::NextWord, QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
    {LogCaretMove::PreviousWord, QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
    {LogCaretMove::NextRow, QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
    {LogCaretMove::PreviousRow, QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
    {LogCaretMove::RowStart, QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
    {LogCaretMove::RowEnd, QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
    {LogCaretMove::LineStart, QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock},
    {LogCaretMove::LineEnd, QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock},
    {LogCaretMove::DocumentStart, QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
    {LogCaretMove::DocumentEnd, QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    {LogCaretMove::NextPage, QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
    {LogCaretMove::PreviousPage, QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
};

// The move a key makes, and whether it selects.
std::optional<std::pair<LogCaretMove, bool>> MoveOf(const QKeyEvent* event)
{
    for (const MoveKeys& keys : kMoves) {
        if (event->matches(keys.selecting))
            return std::pair(keys.move, true);
        if (event->matches(keys.moving))
            return std::pair(keys.move, false);
    }
    return std::nullopt;
}

bool IsMove(const QKeyEvent* event)
{
    return MoveOf(event).has_value();
}

// The text of a selection as the clipboard hands it out. Its lines are a
// copy that shares the log's sealed blocks, and the text is built only when
// another program asks for it: selecting the whole of a long log costs
// nothing until someone pastes it.
class SelectedText : public QMimeData {
public:
    explicit SelectedText(LogLines lines) : lines_(std::move(lines)) {}

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    // Matches by prefix, so a request that adds a charset, such as text/plain;charset=utf-8, is
    // answered too, though formats() lists only the bare type.
    bool hasFormat(const QString& mimeType) const override { return mimeType.startsWith(u"text/plain"); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (!hasFormat(mimeType))
            return QVariant();
        // The joined text is UTF-8. A caller that wants bytes gets them as they are, any other
        // gets a QString; both results are copies, so the local buffer may go.
        std::string joined;
        lines_.appendJoined(0, lines_.size(), joined);
        if (type.id() == QMetaType::QByteArray)
            return QByteArray(joined.data(), static_cast<qsizetype>(joined.size()));
        return QString::fromUtf8(joined.data(), static_cast<qsizetype>(joined.size()));
    }

private:
    // Held by value: a paste may ask for the text long after the selection it came from has
    // changed.
    LogLines lines_;
};

}  // namespace

LogEditor::LogEditor(LogDocument& document, View& view, QObject* parent)
    : QObject(parent), document_(document), view_(view), editing_(document, view)
{
    if (QGuiApplication::clipboard()->supportsSelection())
        selectionClipboard_ = QClipboard::Selection;
}

// ---- Editing -------------------------------------------------------------------

void LogEditor::insertPlainText(const QString& text)
{
    editing_.Insert(ToU16View(text), LogHistory::Kind::Other);
}

void LogEditor::replace(Position from, Position to, const QString& text)
{
    editing_.Replace(from, to, ToU16View(text));
}

void LogEditor::removeSelectedText()
{
    remove(LogEditing::Removal::Selection);
}

void LogEditor::undo()
{
    editing_.Undo();
}

void LogEditor::redo()
{
    editing_.Redo();
}

// Copying and selecting hand the text over the same way: Copy to the
// clipboard, selecting to the primary selection.
void LogEditor::offer(QClipboard::Mode mode)
{
    if (!cursor().hasSelection())
        return;
    // The clipboard owns what it is given.
    QGuiApplication::clipboard()->setMimeData(new SelectedText(cursor().selectedLines()), mode);
}

void LogEditor::copy()
{
    offer(QClipboard::Clipboard);
}

void LogEditor::cut()
{
    // Copying comes first, since the removal takes the selection away. Without a selection the
    // clipboard stays as it was.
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

void LogEditor::setCursorPosition(Position position, bool keepAnchor)
{
    editing_.PlaceCaret(position, keepAnchor);
    view_.EnsureCaretVisible();
}

void LogEditor::select(Position anchor, Position caret)
{
    editing_.Select(anchor, caret);
    offerSelection();
}

void LogEditor::selectAll()
{
    if (editing_.SelectAll())
        offerSelection();
}

// What the user selects goes to the primary selection as they select it, as
// in every text box on Linux.
void LogEditor::offerSelection()
{
    if (selectionClipboard_)
        offer(*selectionClipboard_);
}

// The columns [start, end) of the screen row that holds the position. A line of 10 characters that
// wraps at 6 gives {0, 6} for column 2 and {6, 10} for column 8.
std::pair<qsizetype, qsizetype> LogEditor::rowAt(Position position) const
{
    position = document_.clamped(position);
    const auto layout = view_.layoutLine(position.line);
    const QTextLine row = layout->lineForTextPosition(static_cast<int>(position.column));
    // The last row ends at the line's full length, which is how a caller recognises it. If no row
    // holds the column, the whole line is the answer.
    if (!row.isValid() || row.lineNumber() + 1 == layout->lineCount())
        return {row.isValid() ? row.textStart() : 0, layout->text().size()};
    return {row.textStart(), row.textStart() + row.textLength()};
}

void LogEditor::move(LogCaretMove move, bool select)
{
    editing_.Move(move, select);
    if (select)
        offerSelection();
}

// ---- Input ---------------------------------------------------------------------

// The keys the editor takes, in the order they are tried: the first that
// matches acts. The same list answers the window's shortcuts, so that a key
// the box uses is the box's even where the window has a shortcut for it, and a
// key it leaves alone stays free for one.
struct LogEditor::KeyAction {
    bool (*matches)(const QKeyEvent* event);
    void (*act)(LogEditor& editor, QKeyEvent* event);
};

const LogEditor::KeyAction* LogEditor::ActionFor(const QKeyEvent* event)
{
    static constexpr KeyAction kActions[] = {
        {&Is<QKeySequence::SelectAll>, [](LogEditor& editor, QKeyEvent*) { editor.selectAll(); }},
        {&Is<QKeySequence::Copy>, [](LogEditor& editor, QKeyEvent*) { editor.copy(); }},
        {&Is<QKeySequence::Cut>, [](LogEditor& editor, QKeyEvent*) { editor.cut(); }},
        {&Is<QKeySequence::Paste>, [](LogEditor& editor, QKeyEvent*) { editor.paste(); }},
        {&IsRedo, [](LogEditor& editor, QKeyEvent*) { editor.redo(); }},
        {&Is<QKeySequence::Undo>, [](LogEditor& editor, QKeyEvent*) { editor.undo(); }},
        {&Is<QKeySequence::DeleteEndOfWord>,
         [](LogEditor& editor, QKeyEvent*) { editor.remove(LogEditing::Removal::NextWord); }},
        {&Is<QKeySequence::DeleteStartOfWord>,
         [](LogEditor& editor, QKeyEvent*) { editor.remove(LogEditing::Removal::PreviousWord); }},
        {&Is<QKeySequence::Delete>,
         [](LogEditor& editor, QKeyEvent*) { editor.remove(LogEditing::Removal::NextChar); }},
        {&IsBackspace, [](LogEditor& editor, QKeyEvent*) { editor.remove(LogEditing::Removal::PreviousChar); }},
        {&IsBreak, [](LogEditor& editor, QKeyEvent*) { editor.insertPlainText(QStringLiteral("\n")); }},
        {&IsMove,
         [](LogEditor& editor, QKeyEvent* event) {
             const auto [move, select] = *MoveOf(event);
             editor.move(move, select);
         }},
        {&Types,
         [](LogEditor& editor, QKeyEvent* event) {
             const QString typed = event->text();
             editor.editing_.Insert(ToU16View(typed), LogHistory::Kind::Typing);
         }},
    };
    for (const KeyAction& action : kActions) {
        if (action.matches(event))
            return &action;
    }
    return nullptr;
}

bool LogEditor::shortcutOverride(QKeyEvent* event) const
{
    // Only answers whether the key would act; the action itself waits for keyPress().
    return ActionFor(event) != nullptr;
}

bool LogEditor::keyPress(QKeyEvent* event)
{
    const KeyAction* action = ActionFor(event);
    if (!action)
        return false;
    action->act(*this, event);
    return true;
}

void LogEditor::inputMethod(QInputMethodEvent* event)
{
    const QString committed = event->commitString();
    if (!committed.isEmpty()) {
        const auto kind = committed.contains(u'\n') ? LogHistory::Kind::Other : LogHistory::Kind::Typing;
        editing_.Insert(ToU16View(committed), kind);
    }
}

QVariant LogEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImSurroundingText: return ToQString(document_.line(cursor().caret().line));
    case Qt::ImCursorPosition: return static_cast<int>(cursor().caret().column);
    case Qt::ImAnchorPosition: {
        const Position anchor = cursor().anchor();
        const Position caret = cursor().caret();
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
    editing_.Press(view_.hit(event->position()), event->modifiers() & Qt::ShiftModifier);
    return true;
}

bool LogEditor::mouseMove(QMouseEvent* event)
{
    if (!editing_.Selecting() || !(event->buttons() & Qt::LeftButton))
        return false;
    // Dragging beyond the top or the bottom scrolls on a row at a time.
    view_.scrollTowards(event->position());
    editing_.DragTo(view_.hit(event->position()));
    return true;
}

bool LogEditor::mouseRelease(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton && selectionClipboard_) {
        // The middle button pastes the primary selection where it is released.
        // The text is read first: it may be this box's own selection.
        const QString pasted = QGuiApplication::clipboard()->text(*selectionClipboard_);
        editing_.PlaceCaret(view_.hit(event->position()), false);
        if (!pasted.isEmpty())
            insertPlainText(pasted);
        return true;
    }
    if (event->button() != Qt::LeftButton)
        return false;
    editing_.Release();
    offerSelection();
    return true;
}

bool LogEditor::mouseDoubleClick(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    editing_.SelectWordAt(view_.hit(event->position()));
    offerSelection();
    return true;
}

std::unique_ptr<QMenu> LogEditor::createContextMenu(QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    const auto add = [&](const QString& label, QKeySequence::StandardKey key, void (LogEditor::*slot)(), bool enabled) {
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        QAction* action = menu->addAction(shortcut.isEmpty() ? label : label + u'\t' + shortcut);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    const bool selected = cursor().hasSelection();
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    add(QStringLiteral("&Undo"), QKeySequence::Undo, &LogEditor::undo, isUndoAvailable());
    add(QStringLiteral("&Redo"), QKeySequence::Redo, &LogEditor::redo, isRedoAvailable());
    menu->addSeparator();
    add(QStringLiteral("Cu&t"), QKeySequence::Cut, &LogEditor::cut, selected);
    add(QStringLiteral("&Copy"), QKeySequence::Copy, &LogEditor::copy, selected);
    add(QStringLiteral("&Paste"), QKeySequence::Paste, &LogEditor::paste, clipboard && clipboard->hasText());
    add(QStringLiteral("Delete"), QKeySequence::UnknownKey, &LogEditor::removeSelectedText, selected);
    menu->addSeparator();
    add(QStringLiteral("Select All"), QKeySequence::SelectAll, &LogEditor::selectAll, !document_.isEmpty());
    return menu;
}
