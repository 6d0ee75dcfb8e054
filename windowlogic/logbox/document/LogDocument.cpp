#include "LogDocument.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Utf16.h"

namespace {

bool IsAscii(std::string_view text) noexcept
{
    unsigned char bits = 0;
    for (char c : text)
        bits |= static_cast<unsigned char>(c);
    return bits < 0x80;
}

using Index = LogDocument::Index;

// Sets line i of lines to text.
void SetLine(LogLines& lines, std::size_t i, std::u16string_view text)
{
    const std::string utf8 = Utf8Of(text);
    const std::string_view one[] = {utf8};
    lines.replace(i, 1, one);
}

// Text typed or pasted: every kind of line break (CR LF, CR, U+2028 and
// U+2029) becomes '\n'.
std::u16string WithPlainBreaks(std::u16string_view text)
{
    std::u16string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;  // the '\n' stands for both
        plain.push_back(c == u'\r' || c == u'\u2028' || c == u'\u2029' ? u'\n' : c);
    }
    return plain;
}

// text[from, from + count), both pulled into the text; all that follows from
// with a negative count.
std::u16string Mid(const std::u16string& text, Index from, Index count = -1)
{
    const auto start = static_cast<std::size_t>(std::clamp<Index>(from, 0, static_cast<Index>(text.size())));
    return text.substr(start, count < 0 ? std::u16string::npos : static_cast<std::size_t>(count));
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
            const std::u16string decoded = Utf16Of(one);
            lines_.append(Utf8Of(decoded), decoded.size());
        }
        if (end == std::string_view::npos)
            break;
        utf8.remove_prefix(end + 1);
    }
}

// ---- Reading ---------------------------------------------------------------

std::u16string LogDocument::line(Index i) const
{
    if (i < 0 || i >= lineCount())
        return {};
    return Utf16Of(lines_.line(static_cast<std::size_t>(i)));
}

std::u16string LogDocument::lastLine() const
{
    return lines_.empty() ? std::u16string() : Utf16Of(lines_.back());
}

std::u16string LogDocument::toPlainText() const
{
    std::string joined;
    lines_.appendJoined(0, lines_.size(), joined);
    return Utf16Of(joined);
}

std::u16string LogDocument::text(Position from, Position to) const
{
    const LogLines lines = copy(from, to);
    std::string joined;
    lines.appendJoined(0, lines.size(), joined);
    return Utf16Of(joined);
}

LogLines LogDocument::copy(Position from, Position to) const
{
    from = clamped(from.line < lineCount() ? from : end());
    to = clamped(to.line < lineCount() ? to : end());
    if (to <= from)
        return Lines({});
    LogLines copied =
        lines_.copy(static_cast<std::size_t>(from.line), static_cast<std::size_t>(to.line - from.line + 1));
    // Only the end lines that are cut are set again: a line set rebuilds its
    // block, and a stretch of whole lines, a select-all, keeps its blocks as
    // they are.
    const std::u16string first = line(from.line);
    if (from.line == to.line) {
        if (from.column > 0 || to.column < static_cast<Index>(first.size()))
            SetLine(copied, 0, Mid(first, from.column, to.column - from.column));
    } else {
        if (from.column > 0)
            SetLine(copied, 0, Mid(first, from.column));
        if (const std::u16string last = line(to.line); to.column < static_cast<Index>(last.size()))
            SetLine(copied, copied.size() - 1, Mid(last, 0, to.column));
    }
    return copied;
}

Index LogDocument::characterCount() const
{
    return static_cast<Index>(lines_.units());
}

Index LogDocument::offsetOf(Position position) const
{
    if (isEmpty())
        return 0;
    position = clamped(position.line < lineCount() ? position : end());
    return static_cast<Index>(lines_.unitsBefore(static_cast<std::size_t>(position.line))) + position.column;
}

LogDocument::Position LogDocument::positionAt(Index offset) const
{
    if (isEmpty())
        return {};
    const std::size_t unit = static_cast<std::size_t>(std::max<Index>(offset, 0));
    const std::size_t line = lines_.lineAtUnit(unit);
    const auto start = static_cast<Index>(lines_.unitsBefore(line));
    return clamped({static_cast<Index>(line), static_cast<Index>(std::min(unit, lines_.units())) - start});
}

// ---- Positions and units -------------------------------------------------------------

LogDocument::Position LogDocument::endOf(Index i) const
{
    return {i, static_cast<Index>(line(i).size())};
}

LogDocument::Position LogDocument::clamped(Position position) const
{
    if (lines_.empty())
        return {};
    position.line = std::clamp<Index>(position.line, 0, lineCount() - 1);
    const std::u16string text = line(position.line);
    position.column = std::clamp<Index>(position.column, 0, static_cast<Index>(text.size()));
    if (IsInsideSurrogatePair(text, static_cast<std::size_t>(position.column)))
        --position.column;
    return position;
}

std::pair<Index, Index> LogDocument::unitAround(Position at, TextBoundaries::Unit unit) const
{
    const std::u16string text = line(at.line);
    const auto size = static_cast<Index>(text.size());
    if (at.column >= size)
        return {size, size};
    const Index start = boundaries_->IsBoundary(text, at.column, unit)
                            ? at.column
                            : std::max<Index>(boundaries_->PreviousBoundary(text, at.column, unit), 0);
    const Index next = boundaries_->NextBoundary(text, at.column, unit);
    return {start, next < 0 ? size : next};
}

// ---- Editing -------------------------------------------------------------------

LogLines LogDocument::Lines(std::u16string_view text)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(u'\n', start);
        parts.push_back(Utf8Of(text.substr(start, end == std::u16string_view::npos ? end : end - start)));
        if (end == std::u16string_view::npos)
            break;
        start = end + 1;
    }
    const std::vector<std::string_view> lines(parts.begin(), parts.end());
    return LogLines::Of(lines);
}

std::optional<LogDocument::Change> LogDocument::replace(Position from, Position to, std::u16string_view text)
{
    const std::u16string typed = WithPlainBreaks(text);
    if (from == to && typed.empty())
        return std::nullopt;
    Change change{from, to, Lines(typed)};
    if (isEmpty()) {
        // Typed into nothing: the text brings the break after its last line.
        change.text.splice(change.text.size(), 0, Lines({}));
    } else if (from == Position{} && to == end() && typed.empty()) {
        // Emptied by hand, the text is empty as at the start: the last
        // line's break goes too, and the next line appended is the first.
        change.to = {lineCount(), 0};
    }
    apply(change);
    return change;
}

LogDocument::Position LogDocument::apply(Change& change)
{
    const Index count = lineCount();
    const Position from = change.from;
    const Position to = change.to;
    // The stretch takes the last line's break too: nothing is left after it.
    const bool throughEnd = to.line >= count;
    const Index touched = from.line < count ? (throughEnd ? count - 1 : to.line) - from.line + 1 : 0;

    // The lines touched keep what lies before and after the stretch.
    const std::u16string first = line(from.line);
    const std::u16string last = throughEnd ? std::u16string() : to.line == from.line ? first : line(to.line);
    const std::u16string head = Mid(first, 0, from.column);
    const std::u16string tail = throughEnd ? std::u16string() : Mid(last, to.column);

    LogLines put = std::move(change.text);
    const std::size_t k = put.size() - 1;
    const std::u16string putLast = Utf16Of(put.line(k));
    const auto putLastSize = static_cast<Index>(putLast.size());
    Position after = k == 0 ? Position{from.line, from.column + putLastSize}
                            : Position{from.line + static_cast<Index>(k), putLastSize};
    if (k == 0) {
        if (!head.empty() || !tail.empty())
            SetLine(put, 0, head + putLast + tail);
    } else {
        if (!head.empty())
            SetLine(put, 0, head + Utf16Of(put.line(0)));
        if (!tail.empty())
            SetLine(put, k, putLast + tail);
    }
    if (throughEnd && put.line(k).empty()) {
        // What is put in ends in the last line's break: no line follows it.
        put.splice(k, 1, LogLines());
        after = {from.line + static_cast<Index>(k), 0};
    }

    LogLines taken = lines_.splice(static_cast<std::size_t>(std::min(from.line, count)),
                                   static_cast<std::size_t>(touched), std::move(put));
    if (touched == 0) {
        taken = Lines({});
    } else {
        if (touched == 1 && !throughEnd) {
            SetLine(taken, 0, Mid(first, from.column, to.column - from.column));
        } else {
            if (from.column > 0)
                SetLine(taken, 0, Mid(first, from.column));
            if (!tail.empty())
                SetLine(taken, taken.size() - 1, Mid(last, 0, to.column));
        }
        if (throughEnd)
            taken.splice(taken.size(), 0, Lines({}));
    }
    change.to = after;
    change.text = std::move(taken);
    return endOf(change);
}
