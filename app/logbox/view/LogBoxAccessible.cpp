#include "LogBoxAccessible.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

#include <QAccessibleWidget>

#include "LogBox.h"
#include "QtText.h"

namespace {

// Offsets count UTF-16 units of the whole text, lines joined with '\n', as
// LogDocument's do. The log is read from the document as it is stored: the
// whole text is built only when asked for whole.
class LogBoxAccessible : public QAccessibleWidget,
                         public QAccessibleTextInterface,
                         public QAccessibleEditableTextInterface {
public:
    using Position = LogDocument::Position;

    explicit LogBoxAccessible(LogBox* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        state.focusable = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Value ? ToQString(document().toPlainText()) : QAccessibleWidget::text(kind);
    }

    // ---- Reading -------------------------------------------------------------

    int characterCount() const override { return Clamped(document().characterCount()); }
    QString text(int start, int end) const override
    {
        return ToQString(document().text(PositionOf(start), PositionOf(end)));
    }

    int cursorPosition() const override { return Offset(cursor().caret()); }
    void setCursorPosition(int position) override { box()->editor().setCursorPosition(PositionOf(position)); }

    int selectionCount() const override { return cursor().hasSelection() ? 1 : 0; }
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index != 0 || !cursor().hasSelection())
            return;
        const auto [from, to] = cursor().selection();
        *start = Offset(from);
        *end = Offset(to);
    }
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        // One move, as QAccessibleTextWidget sets a text cursor whole: one
        // round of caret and selection events, and the selection reaches the
        // primary selection as the user's own does.
        box()->editor().select(PositionOf(start), PositionOf(end));
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            box()->editor().setCursorPosition(cursor().caret());
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        return TextOf(SpanAround(Resolved(offset), type), start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        const Span span = SpanAround(Resolved(offset), type);
        return TextOf(span.start > 0 ? SpanAround(span.start - 1, type) : kNone, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        const Span span = SpanAround(Resolved(offset), type);
        return TextOf(span.end > span.start && span.end < characterCount() ? SpanAround(span.end, type) : kNone, start,
                      end);
    }

    QString attributes(int offset, int* start, int* end) const override
    {
        // One plain text: no attributes anywhere.
        Q_UNUSED(offset);
        *start = 0;
        *end = characterCount();
        return QString();
    }

    // ---- Geometry ------------------------------------------------------------

    QRect characterRect(int offset) const override
    {
        const QRectF rect = box()->characterRect(PositionOf(offset));
        if (rect.isNull())
            return QRect();
        return QRect(box()->viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = box()->viewport()->mapFromGlobal(point);
        if (!box()->viewport()->rect().contains(local))
            return -1;
        const std::optional<Position> at = box()->characterAt(local);
        return at ? Offset(*at) : -1;
    }

    void scrollToSubstring(int start, int end) override
    {
        box()->ensureVisible(PositionOf(end));
        box()->ensureVisible(PositionOf(start));
    }

    // ---- Editing, as the user would ---------------------------------------------

    void deleteText(int start, int end) override
    {
        box()->editor().replace(PositionOf(start), PositionOf(end), QString());
    }
    void insertText(int offset, const QString& text) override
    {
        box()->editor().replace(PositionOf(offset), PositionOf(offset), text);
    }
    void replaceText(int start, int end, const QString& text) override
    {
        box()->editor().replace(PositionOf(start), PositionOf(end), text);
    }

private:
    // A stretch of the text as offsets [start, end); kNone when there is none.
    struct Span {
        int start;
        int end;
    };
    static constexpr Span kNone{-1, -1};

    LogBox* box() const { return static_cast<LogBox*>(widget()); }
    const LogDocument& document() const { return box()->document(); }
    const LogCursor& cursor() const { return box()->cursor(); }

    static int Clamped(qsizetype offset) { return static_cast<int>(std::min<qsizetype>(offset, INT_MAX)); }
    int Offset(Position position) const { return Clamped(document().offsetOf(position)); }
    Position PositionOf(int offset) const { return document().positionAt(Resolved(offset)); }
    // The offset a caller means: by convention -2 names the caret and -1 the
    // end of the text; any other is pulled into the text.
    int Resolved(int offset) const
    {
        if (offset == -2)
            return cursorPosition();
        return offset == -1 ? characterCount() : std::clamp(offset, 0, characterCount());
    }

    // The span's text, its bounds written to start and end as the interface answers.
    QString TextOf(Span span, int* start, int* end) const
    {
        *start = span.start;
        *end = span.end;
        return span.start < 0 ? QString() : text(span.start, span.end);
    }

    // The unit of the given kind that holds offset. A line's break belongs
    // to it as its last character; the end of the text holds no character,
    // and so no character, word or sentence.
    Span SpanAround(int offset, QAccessible::TextBoundaryType type) const
    {
        const LogDocument& text = document();
        const int count = characterCount();
        if (type == QAccessible::NoBoundary)
            return {0, count};
        const Position at = PositionOf(offset);
        const QString line = ToQString(text.line(at.line));
        const int lineStart = Offset({at.line, 0});
        const int lineEnd = lineStart + static_cast<int>(line.size());
        const int withBreak = at.line + 1 < text.lineCount() ? lineEnd + 1 : lineEnd;
        switch (type) {
        case QAccessible::ParagraphBoundary: return {lineStart, withBreak};
        case QAccessible::LineBoundary: {
            // A row on screen; the last row of a line takes its break.
            const auto [from, to] = box()->editor().rowAt(at);
            return {lineStart + static_cast<int>(from),
                    to == line.size() ? withBreak : lineStart + static_cast<int>(to)};
        }
        default: break;
        }
        if (at.column == line.size())
            return {lineEnd, withBreak};
        if (type == QAccessible::CharBoundary)
            return {lineStart + static_cast<int>(at.column),
                    lineStart + static_cast<int>(cursor().nextChar(at).column)};
        const auto [from, to] = text.unitAround(
            at, type == QAccessible::SentenceBoundary ? TextBoundaries::Unit::Sentence : TextBoundaries::Unit::Word);
        return {lineStart + static_cast<int>(from), lineStart + static_cast<int>(to)};
    }
};

}  // namespace

QAccessibleInterface* CreateLogBoxAccessible(const QString& className, QObject* object)
{
    auto* box = qobject_cast<LogBox*>(object);
    if (!box || className != QLatin1String(LogBox::staticMetaObject.className()))
        return nullptr;
    // Qt's accessibility keeps the interface and deletes it with the box.
    return new LogBoxAccessible(box);
}
