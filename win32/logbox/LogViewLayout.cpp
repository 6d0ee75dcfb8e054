#include "LogViewLayout.h"

#include <algorithm>

#include "Utf16.h"

namespace {

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\u3000';
}

// A mark drawn on the character before it: no row may start with one.
bool IsCombiningMark(char16_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D;
}

bool CanBreakBefore(std::u16string_view text, std::size_t column)
{
    return column >= text.size() || (!IsInsideSurrogatePair(text, column) && !IsCombiningMark(text[column]));
}

}  // namespace

// ---- LineLayout ----------------------------------------------------------------

LineLayout::Index LineLayout::RowEnd(int row) const
{
    return row + 1 < Rows() ? starts[row + 1] : static_cast<Index>(text.size());
}

int LineLayout::RowOf(Index column) const
{
    const auto after = std::upper_bound(starts.begin(), starts.end(), column);
    return std::max(0, static_cast<int>(after - starts.begin()) - 1);
}

int LineLayout::XIn(int row, Index column) const
{
    const Index start = starts[row];
    column = std::clamp<Index>(column, start, static_cast<Index>(text.size()));
    const int base = start > 0 ? ends[start - 1] : 0;
    return (column > 0 ? ends[column - 1] : 0) - base;
}

int LineLayout::XOf(Index column) const
{
    return XIn(RowOf(column), column);
}

LineLayout::Index LineLayout::ColumnAt(int row, int x) const
{
    const Index start = starts[row];
    // A wrapped row's caret places stop before the unit it broke at.
    Index end = RowEnd(row);
    if (row + 1 < Rows() && end > start)
        --end;
    Index best = start;
    int bestDistance = std::abs(x);
    for (Index column = start + 1; column <= end; ++column) {
        if (IsInsideSurrogatePair(text, static_cast<std::size_t>(column)))
            continue;
        const int distance = std::abs(XIn(row, column) - x);
        if (distance < bestDistance) {
            best = column;
            bestDistance = distance;
        }
    }
    return best;
}

LineLayout::Index LineLayout::CharacterAt(int row, int x) const
{
    for (Index column = starts[row]; column < RowEnd(row); ++column) {
        if (x >= XIn(row, column) && x < XIn(row, column + 1))
            return IsInsideSurrogatePair(text, static_cast<std::size_t>(column)) ? column - 1 : column;
    }
    return -1;
}

// ---- LogViewLayout ---------------------------------------------------------------

LogViewLayout::LogViewLayout() : measure_(CreateCompatibleDC(nullptr))
{
    original_ = GetCurrentObject(measure_.get(), OBJ_FONT);
    SetFont(nullptr);
}

LogViewLayout::~LogViewLayout()
{
    SelectObject(measure_.get(), original_);
}

void LogViewLayout::SetFont(HFONT font)
{
    font_ = font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SelectObject(measure_.get(), font_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(measure_.get(), &metrics);
    rowHeight_ = std::max<int>(1, metrics.tmHeight);
    SIZE space{};
    GetTextExtentPoint32W(measure_.get(), L" ", 1, &space);
    spaceWidth_ = std::max<int>(1, space.cx);
}

LineLayout LogViewLayout::Layout(std::u16string text) const
{
    LineLayout layout;
    layout.text = std::move(text);
    layout.rowHeight = rowHeight_;
    layout.starts.push_back(0);
    const std::u16string_view line = layout.text;
    const auto size = static_cast<int>(line.size());
    if (size == 0)
        return layout;
    layout.ends.resize(line.size());
    SIZE extent{};
    GetTextExtentExPointW(measure_.get(), reinterpret_cast<const WCHAR*>(line.data()), size, 0, nullptr,
                          layout.ends.data(), &extent);
    // Each row takes what fits, and the spaces after it however wide; it
    // breaks after the last space in it, or where the room ends in a word
    // longer than the row.
    std::size_t start = 0;
    while (true) {
        const int base = start > 0 ? layout.ends[start - 1] : 0;
        std::size_t end = start;
        while (end < line.size() && layout.ends[end] - base <= width_)
            ++end;
        while (end < line.size() && IsSpace(line[end]))
            ++end;
        if (end >= line.size())
            break;
        std::size_t cut = end;
        while (cut > start && !IsSpace(line[cut - 1]))
            --cut;
        if (cut == start) {
            // No space to break at: as much of the word as fits, at least a character.
            cut = std::max(end, start + 1);
            while (cut > start + 1 && !CanBreakBefore(line, cut))
                --cut;
            while (cut < line.size() && !CanBreakBefore(line, cut))
                ++cut;
            if (cut >= line.size())
                break;
        }
        layout.starts.push_back(static_cast<LineLayout::Index>(cut));
        start = cut;
    }
    return layout;
}

void LogViewLayout::Paint(HDC dc, const LineLayout& layout, int x, int y, LineLayout::Index from, LineLayout::Index to,
                          bool breakSelected, const Colours& colours) const
{
    const SelectedObject font(dc, font_);
    SetBkMode(dc, OPAQUE);
    const auto draw = [&](int row, LineLayout::Index start, LineLayout::Index end, bool selected) {
        if (end <= start)
            return;
        const int top = y + row * layout.rowHeight;
        const RECT cell{x + layout.XIn(row, start), top, x + layout.XIn(row, end), top + layout.rowHeight};
        SetTextColor(dc, selected ? colours.selectedText : colours.text);
        SetBkColor(dc, selected ? colours.selectedBackground : colours.background);
        ExtTextOutW(dc, cell.left, top, ETO_OPAQUE, &cell, reinterpret_cast<const WCHAR*>(layout.text.data() + start),
                    static_cast<UINT>(end - start), nullptr);
    };
    for (int row = 0; row < layout.Rows(); ++row) {
        const LineLayout::Index start = layout.RowStart(row);
        const LineLayout::Index end = layout.RowEnd(row);
        const LineLayout::Index selectedFrom = std::clamp(from, start, end);
        const LineLayout::Index selectedTo = std::clamp(to, start, end);
        draw(row, start, selectedFrom, false);
        draw(row, selectedFrom, selectedTo, true);
        draw(row, selectedTo, end, false);
    }
    if (breakSelected) {
        // The selected break shows as a space, so that a selected empty line shows.
        const int row = layout.Rows() - 1;
        const int left = x + layout.XIn(row, static_cast<LineLayout::Index>(layout.text.size()));
        const int top = y + row * layout.rowHeight;
        const RECT cell{left, top, left + spaceWidth_, top + layout.rowHeight};
        SetBkColor(dc, colours.selectedBackground);
        ExtTextOutW(dc, left, top, ETO_OPAQUE, &cell, L"", 0, nullptr);
    }
}
