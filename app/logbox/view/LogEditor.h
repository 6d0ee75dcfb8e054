#pragma once
#include <memory>
#include <optional>
#include <utility>

#include <QClipboard>
#include <QKeySequence>
#include <QObject>
#include <QPointF>
#include <QVariant>

#include "LogCursor.h"
#include "LogDocument.h"
#include "LogEditing.h"

class QInputMethodEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QTextLayout;
class QWidget;

// The log's editing on Qt, apart from the widget that shows it, as Qt's own
// text widgets keep theirs in a control: the shared editing (LogEditing: the
// caret and the selection, their moves, the edits and undo) driven by Qt's
// standard keys, the mouse and the input method, and the clipboards. LogBox
// lays the text out, paints and scrolls it and hands its input here; what the
// editing needs of the layout it asks the box, its View.
//
// One slot per user action. The run's appends do not come through here.
class LogEditor : public QObject {
    Q_OBJECT

public:
    using Position = LogDocument::Position;

    // The widget that shows the text, as the editor needs it.
    class View : public LogEditing::View {
    public:
        // Line i laid out as on screen, rows at the view's width.
        virtual std::unique_ptr<QTextLayout> layoutLine(qsizetype line) const = 0;
        virtual Position hit(QPointF point) const = 0;  // the place under a point of the viewport
        virtual void scrollTowards(QPointF point) = 0;  // a row, when a drag leaves the viewport

    protected:
        ~View() = default;
    };

    LogEditor(LogDocument& document, View& view, QObject* parent = nullptr);

    // Where a selection goes as the user makes it, and what the middle
    // button pastes: the primary selection where the platform has one.
    std::optional<QClipboard::Mode> selectionClipboard() const { return selectionClipboard_; }
    void setSelectionClipboard(std::optional<QClipboard::Mode> mode) { selectionClipboard_ = mode; }

    // The caret and the selection.
    const LogCursor& cursor() const { return editing_.Cursor(); }
    // Moves the cursor to position (pulled into the text); keepAnchor selects
    // from the anchor to it.
    void setCursorPosition(Position position, bool keepAnchor = false);
    // Selects from anchor to caret (each pulled into the text) in one move,
    // as the user selects: the view hears of it once, and the selection goes
    // to the primary selection. For assistive technology, which sets a
    // selection whole.
    void select(Position anchor, Position caret);
    // Puts text in place of from..to, one step to undo.
    void replace(Position from, Position to, const QString& text);
    bool isUndoAvailable() const { return editing_.CanUndo(); }
    bool isRedoAvailable() const { return editing_.CanRedo(); }

    // The columns [start, end) of the screen row that holds position: a row
    // that wraps ends where the next begins.
    std::pair<qsizetype, qsizetype> rowAt(Position position) const;

    // The widget's input; each says whether the editor took it.
    bool shortcutOverride(QKeyEvent* event) const;
    bool keyPress(QKeyEvent* event);
    void inputMethod(QInputMethodEvent* event);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;  // invalid for a query not about the text
    bool mousePress(QMouseEvent* event);
    bool mouseMove(QMouseEvent* event);
    bool mouseRelease(QMouseEvent* event);
    bool mouseDoubleClick(QMouseEvent* event);

    // The menu for a right click, its actions wired to this editor.
    std::unique_ptr<QMenu> createContextMenu(QWidget* parent);

public slots:
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void removeSelectedText();
    void selectAll();

private:
    // The keys the editor takes, each with what it does.
    struct KeyAction;
    static const KeyAction* ActionFor(const QKeyEvent* event);

    void insertPlainText(const QString& text);
    // Hands the selection to the clipboard in mode. The text is built only
    // when another program asks for it.
    void offer(QClipboard::Mode mode);
    void offerSelection();

    void move(LogCaretMove move, bool select);
    void remove(LogEditing::Removal removal) { editing_.Remove(removal); }

    LogDocument& document_;
    View& view_;
    LogEditing editing_;
    std::optional<QClipboard::Mode> selectionClipboard_;
};
