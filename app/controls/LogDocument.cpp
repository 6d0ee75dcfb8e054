/*
 * Keeps a text as lines of valid UTF-8 and a selection as two positions, the anchor and the caret,
 * whose columns count UTF-16 units. Reading therefore decodes a line before a column is applied to
 * it. Deletions by character or word first stretch the selection to a computed position, and they
 * and insertions end in replaceSelection, which rebuilds the touched lines and sets the caret.
 * Appending leaves both positions alone.
 */
#include "LogDocument.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QByteArray>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace {

// ORs the bytes together, so the top bit ends up set if at least one byte has it. Empty text
// counts as ASCII.
bool IsAscii(std::string_view text) noexcept
{
    unsigned char bits = 0;
    for (char c : text)
        bits |= static_cast<unsigned char>(c);
    return bits < 0x80;
}

// The view borrows the array's bytes, so the array must outlive it and stay unchanged meanwhile.
std::string_view View(const QByteArray& bytes) noexcept
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QString Decode(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Text typed or pasted: every kind of line break becomes '\n'.
QString WithPlainBreaks(QString text)
{
    // Pairs go first: the loop below turns a lone '\r' into a break, so "\r\n" would otherwise
    // become two.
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
    // Runs at least once, so empty input appends one empty line, and "a\n" appends "a" and then an
    // empty line.
    for (;;) {
        const std::size_t end = utf8.find('\n');
        const std::string_view one = utf8.substr(0, end);
        // Lines are kept as valid UTF-8, so that a column counted in one
        // line's decoding holds in the decoding of the whole text: a stray
        // byte turns into U+FFFD here, once.
        if (IsAscii(one)) {
            // ASCII is already valid UTF-8, so these bytes skip the decode and encode round trip.
            lines_.append(one);
        } else {
            const QByteArray clean = Decode(one).toUtf8();
            lines_.append(View(clean));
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

std::pair<LogDocument::Position, LogDocument::Position> LogDocument::selection() const
{
    return anchor_ < caret_ ? std::pair(anchor_, caret_) : std::pair(caret_, anchor_);
}

QString LogDocument::selectedText() const
{
    const auto [from, to] = selection();
    if (from == to)
        return QString();
    if (from.line == to.line)
        return line(from.line).mid(from.column, to.column - from.column);
    // Many lines: gather their UTF-8 and decode once.
    const QByteArray head = QStringView(line(from.line)).mid(from.column).toUtf8();
    const QByteArray tail = QStringView(line(to.line)).left(to.column).toUtf8();
    const auto middle = static_cast<std::size_t>(to.line - from.line - 1);
    const auto middleFrom = static_cast<std::size_t>(from.line + 1);
    std::string joined;
    // The 2 leaves room for the breaks before and after the middle lines.
    joined.reserve(View(head).size() + View(tail).size() + 2 + lines_.joinedSize(middleFrom, middle));
    joined.append(View(head));
    joined.push_back('\n');
    // With no middle lines the break after the head is the only one; a second would add an empty
    // line.
    if (middle > 0) {
        lines_.appendJoined(middleFrom, middle, joined);
        joined.push_back('\n');
    }
    joined.append(View(tail));
    return Decode(joined);
}

// ---- Positions -------------------------------------------------------------

LogDocument::Position LogDocument::endOf(qsizetype i) const
{
    return {i, line(i).size()};
}

LogDocument::Position LogDocument::clamped(Position position) const
{
    // Must come before the clamp, whose upper bound would be -1 with no lines, below its lower
    // bound.
    if (lines_.empty())
        return {};
    position.line = std::clamp<qsizetype>(position.line, 0, lineCount() - 1);
    const QString text = line(position.line);
    position.column = std::clamp<qsizetype>(position.column, 0, text.size());
    // A column between the two halves of a surrogate pair steps back to before the pair.
    if (position.column > 0 && position.column < text.size() && text.at(position.column).isLowSurrogate() &&
        text.at(position.column - 1).isHighSurrogate())
        --position.column;
    return position;
}

LogDocument::Position LogDocument::nextChar(Position from) const
{
    const QString text = line(from.line);
    // A step follows the layout's cursor positions, so it can cover several UTF-16 units, as with
    // a surrogate pair.
    if (from.column < text.size())
        return {from.line, QTextLayout(text).nextCursorPosition(static_cast<int>(from.column))};
    // At the very end the position comes back unchanged, which removeTo then sees as an empty
    // selection.
    return from.line + 1 < lineCount() ? Position{from.line + 1, 0} : from;
}

LogDocument::Position LogDocument::previousChar(Position from) const
{
    if (from.column > 0)
        return {from.line, QTextLayout(line(from.line)).previousCursorPosition(static_cast<int>(from.column))};
    return from.line > 0 ? endOf(from.line - 1) : from;
}

LogDocument::Position LogDocument::nextWord(Position from) const
{
    const QString text = line(from.line);
    // The skip stays within the line; crossing the break is a step of its own, so deleting a word
    // at a line's end only joins the next line on.
    if (from.column < text.size())
        return {from.line, QTextLayout(text).nextCursorPosition(static_cast<int>(from.column), QTextLayout::SkipWords)};
    return from.line + 1 < lineCount() ? Position{from.line + 1, 0} : from;
}

LogDocument::Position LogDocument::previousWord(Position from) const
{
    if (from.column > 0) {
        const QTextLayout layout(line(from.line));
        return {from.line, layout.previousCursorPosition(static_cast<int>(from.column), QTextLayout::SkipWords)};
    }
    return from.line > 0 ? endOf(from.line - 1) : from;
}

// ---- Caret and selection -----------------------------------------------------

void LogDocument::moveCaret(Position position, bool keepAnchor)
{
    caret_ = clamped(position);
    if (!keepAnchor)
        anchor_ = caret_;
}

void LogDocument::selectAll()
{
    if (lines_.empty())
        return;
    anchor_ = {};
    caret_ = end();
}

void LogDocument::selectWordAt(Position at)
{
    const QString text = line(at.line);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(at.column);
    // On a boundary the stretch to the right is taken. In "foo bar" column 1 selects 0 to 3, while
    // column 3 selects just the space, 3 to 4.
    qsizetype start = words.isAtBoundary() ? at.column : words.toPreviousBoundary();
    words.setPosition(std::max<qsizetype>(start, 0));
    qsizetype end = words.toNextBoundary();
    start = std::max<qsizetype>(start, 0);
    // At the line's end there is no next boundary and the finder gives -1, so the end falls back
    // to the text's size.
    end = end < 0 ? text.size() : end;
    // The first call drops the old selection and puts the anchor at the start; the second moves
    // only the caret, leaving it at the word's end.
    moveCaret({at.line, start}, false);
    moveCaret({at.line, end}, true);
}

// ---- Editing -------------------------------------------------------------------

void LogDocument::insertText(const QString& text)
{
    // Breaks are made plain first because replaceSelection splits and counts lines by '\n' alone.
    replaceSelection(WithPlainBreaks(text));
}

bool LogDocument::removeSelection()
{
    if (!hasSelection())
        return false;
    replaceSelection(QString());
    return true;
}

bool LogDocument::removeTo(Position anchor)
{
    // A selection already there wins and the given position is ignored. Otherwise the anchor moves
    // there, making a selection from it to the caret.
    if (!hasSelection())
        anchor_ = anchor;
    return removeSelection();
}

bool LogDocument::removeNextChar()
{
    return removeTo(nextChar(caret_));
}

bool LogDocument::removePreviousChar()
{
    return removeTo(previousChar(caret_));
}

bool LogDocument::removeNextWord()
{
    return removeTo(nextWord(caret_));
}

bool LogDocument::removePreviousWord()
{
    return removeTo(previousWord(caret_));
}

void LogDocument::replaceSelection(const QString& typed)
{
    const auto [from, to] = selection();
    // The lines from..to become head + typed + tail, split at its breaks.
    const QString first = line(from.line);
    QString joined = first.left(from.column);
    // Taken before the typed text is added, as the caret's column needs it when no break was
    // typed.
    const qsizetype headSize = joined.size();
    joined += typed;
    joined += QStringView(from.line == to.line ? first : line(to.line)).mid(to.column);
    // The parts below are views into this array, so it has to live until the lines are replaced.
    const QByteArray utf8 = joined.toUtf8();
    std::vector<std::string_view> parts;
    for (std::string_view rest = View(utf8);;) {
        const std::size_t end = rest.find('\n');
        parts.push_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    const std::size_t replaced = lines_.empty() ? 0 : static_cast<std::size_t>(to.line - from.line + 1);
    lines_.replace(static_cast<std::size_t>(from.line), replaced, parts);
    // Emptied by hand, the text is empty as at the start: the next line
    // appended is its first.
    if (lines_.size() == 1 && lines_.back().empty())
        lines_.clear();

    const qsizetype lastBreak = typed.lastIndexOf(u'\n');
    caret_ = lastBreak < 0 ? Position{from.line, headSize + typed.size()}
                           : Position{from.line + typed.count(u'\n'), typed.size() - lastBreak - 1};
    anchor_ = caret_;
}
