#include "LogDocument.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>

namespace {

bool IsAscii(std::string_view text) noexcept
{
    unsigned char bits = 0;
    for (char c : text)
        bits |= static_cast<unsigned char>(c);
    return bits < 0x80;
}

std::string_view View(const QByteArray& bytes) noexcept
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QString Decode(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Sets line i of lines to text.
void SetLine(LogLines& lines, std::size_t i, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string_view one[] = {View(utf8)};
    lines.replace(i, 1, one);
}

// Text typed or pasted: every kind of line break becomes '\n'.
QString WithPlainBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : text) {
        if (c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    }
    return text;
}

}  // namespace

// ---- Appending -------------------------------------------------------------

void LogDocument::appendLine(std::string_view utf8)
{
    for (;;) {
        const std::size_t end = utf8.find('\n');
        const std::string_view one = utf8.substr(0, end);
        // Lines are kept as valid UTF-8, so that a column counted in one
        // line's decoding holds in the decoding of the whole text: a stray
        // byte turns into U+FFFD here, once.
        if (IsAscii(one)) {
            lines_.append(one, one.size());
        } else {
            const QString decoded = Decode(one);
            const QByteArray clean = decoded.toUtf8();
            lines_.append(View(clean), static_cast<std::size_t>(decoded.size()));
        }
        if (end == std::string_view::npos)
            break;
        utf8.remove_prefix(end + 1);
    }
}

// ---- Reading ---------------------------------------------------------------

QString LogDocument::line(qsizetype i) const
{
    if (i < 0 || i >= lineCount())
        return QString();
    return Decode(lines_.line(static_cast<std::size_t>(i)));
}

QString LogDocument::lastLine() const
{
    return lines_.empty() ? QString() : Decode(lines_.back());
}

QString LogDocument::toPlainText() const
{
    std::string joined;
    lines_.appendJoined(0, lines_.size(), joined);
    return Decode(joined);
}

QString LogDocument::text(Position from, Position to) const
{
    const LogLines lines = copy(from, to);
    std::string joined;
    lines.appendJoined(0, lines.size(), joined);
    return Decode(joined);
}

LogLines LogDocument::copy(Position from, Position to) const
{
    from = clamped(from.line < lineCount() ? from : end());
    to = clamped(to.line < lineCount() ? to : end());
    if (to <= from)
        return Lines(QString());
    LogLines copied =
        lines_.copy(static_cast<std::size_t>(from.line), static_cast<std::size_t>(to.line - from.line + 1));
    // Only the end lines that are cut are set again: a line set rebuilds its
    // block, and a stretch of whole lines, a select-all, keeps its blocks as
    // they are.
    const QString first = line(from.line);
    if (from.line == to.line) {
        if (from.column > 0 || to.column < first.size())
            SetLine(copied, 0, first.mid(from.column, to.column - from.column));
    } else {
        if (from.column > 0)
            SetLine(copied, 0, first.mid(from.column));
        if (const QString last = line(to.line); to.column < last.size())
            SetLine(copied, copied.size() - 1, last.left(to.column));
    }
    return copied;
}

qsizetype LogDocument::characterCount() const
{
    return static_cast<qsizetype>(lines_.units());
}

qsizetype LogDocument::offsetOf(Position position) const
{
    if (isEmpty())
        return 0;
    position = clamped(position.line < lineCount() ? position : end());
    return static_cast<qsizetype>(lines_.unitsBefore(static_cast<std::size_t>(position.line))) + position.column;
}

LogDocument::Position LogDocument::positionAt(qsizetype offset) const
{
    if (isEmpty())
        return {};
    const std::size_t unit = static_cast<std::size_t>(std::max<qsizetype>(offset, 0));
    const std::size_t line = lines_.lineAtUnit(unit);
    const auto start = static_cast<qsizetype>(lines_.unitsBefore(line));
    return clamped({static_cast<qsizetype>(line), static_cast<qsizetype>(std::min(unit, lines_.units())) - start});
}

// ---- Positions and units -------------------------------------------------------------

LogDocument::Position LogDocument::endOf(qsizetype i) const
{
    return {i, line(i).size()};
}

LogDocument::Position LogDocument::clamped(Position position) const
{
    if (lines_.empty())
        return {};
    position.line = std::clamp<qsizetype>(position.line, 0, lineCount() - 1);
    const QString text = line(position.line);
    position.column = std::clamp<qsizetype>(position.column, 0, text.size());
    if (position.column > 0 && position.column < text.size() && text.at(position.column).isLowSurrogate() &&
        text.at(position.column - 1).isHighSurrogate())
        --position.column;
    return position;
}

std::pair<qsizetype, qsizetype> LogDocument::unitAround(Position at, QTextBoundaryFinder::BoundaryType type) const
{
    const QString text = line(at.line);
    if (at.column >= text.size())
        return {text.size(), text.size()};
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(at.column);
    const qsizetype start = finder.isAtBoundary() ? at.column : std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    finder.setPosition(at.column);
    const qsizetype next = finder.toNextBoundary();
    return {start, next < 0 ? text.size() : next};
}

// ---- Editing -------------------------------------------------------------------

LogLines LogDocument::Lines(const QString& text)
{
    std::vector<QByteArray> parts;
    for (QStringView part : QStringView(text).split(u'\n'))
        parts.push_back(part.toUtf8());
    std::vector<std::string_view> lines;
    lines.reserve(parts.size());
    for (const QByteArray& part : parts)
        lines.push_back(View(part));
    return LogLines::Of(lines);
}

std::optional<LogDocument::Change> LogDocument::replace(Position from, Position to, const QString& text)
{
    const QString typed = WithPlainBreaks(text);
    if (from == to && typed.isEmpty())
        return std::nullopt;
    Change change{from, to, Lines(typed)};
    if (isEmpty()) {
        // Typed into nothing: the text brings the break after its last line.
        change.text.splice(change.text.size(), 0, Lines(QString()));
    } else if (from == Position{} && to == end() && typed.isEmpty()) {
        // Emptied by hand, the text is empty as at the start: the last
        // line's break goes too, and the next line appended is the first.
        change.to = {lineCount(), 0};
    }
    apply(change);
    return change;
}

LogDocument::Position LogDocument::apply(Change& change)
{
    const qsizetype count = lineCount();
    const Position from = change.from;
    const Position to = change.to;
    // The stretch takes the last line's break too: nothing is left after it.
    const bool throughEnd = to.line >= count;
    const qsizetype touched = from.line < count ? (throughEnd ? count - 1 : to.line) - from.line + 1 : 0;

    // The lines touched keep what lies before and after the stretch.
    const QString first = line(from.line);
    const QString last = throughEnd ? QString() : to.line == from.line ? first : line(to.line);
    const QString head = first.left(from.column);
    const QString tail = throughEnd ? QString() : last.mid(to.column);

    LogLines put = std::move(change.text);
    const std::size_t k = put.size() - 1;
    const QString putLast = Decode(put.line(k));
    Position after = k == 0 ? Position{from.line, from.column + putLast.size()}
                            : Position{from.line + static_cast<qsizetype>(k), putLast.size()};
    if (k == 0) {
        if (!head.isEmpty() || !tail.isEmpty())
            SetLine(put, 0, head + putLast + tail);
    } else {
        if (!head.isEmpty())
            SetLine(put, 0, head + Decode(put.line(0)));
        if (!tail.isEmpty())
            SetLine(put, k, putLast + tail);
    }
    if (throughEnd && put.line(k).empty()) {
        // What is put in ends in the last line's break: no line follows it.
        put.splice(k, 1, LogLines());
        after = {from.line + static_cast<qsizetype>(k), 0};
    }

    LogLines taken = lines_.splice(static_cast<std::size_t>(std::min(from.line, count)),
                                   static_cast<std::size_t>(touched), std::move(put));
    if (touched == 0) {
        taken = Lines(QString());
    } else {
        if (touched == 1 && !throughEnd) {
            SetLine(taken, 0, first.mid(from.column, to.column - from.column));
        } else {
            if (from.column > 0)
                SetLine(taken, 0, first.mid(from.column));
            if (!tail.isEmpty())
                SetLine(taken, taken.size() - 1, last.left(to.column));
        }
        if (throughEnd)
            taken.splice(taken.size(), 0, Lines(QString()));
    }
    change.to = after;
    change.text = std::move(taken);
    return endOf(change);
}
