/*
 * Works out where a caret move lands and leaves moving the cursor to the caller. Row and page
 * moves walk the rows of lines laid out through lines_; the other moves, row edges apart, come
 * from the cursor or the document. Between calls only goalX_ is kept, and Make drops it on any
 * move that is not vertical.
 */
#include "LogCaretMoves.h"

#include <cstdlib>

LogCaretMoves::Position LogCaretMoves::RowEdge(Position from, bool end) const
{
    const auto layout = lines_.LayOutLine(from.line);
    const int row = layout->RowOf(from.column);
    if (!end)
        return {from.line, layout->RowStart(row)};
    // If row 0 of a wrapped line ends at column 10, the result is 9, as column 10 is drawn on row
    // 1. The last row keeps its full end.
    Index edge = layout->RowEnd(row);
    // The end of a row that wraps is before the unit it broke at; after it
    // would be the start of the next row.
    if (row + 1 < layout->Rows() && edge > layout->RowStart(row))
        --edge;
    return {from.line, edge};
}

LogCaretMoves::Position LogCaretMoves::RowsAway(Position from, int rows)
{
    auto layout = lines_.LayOutLine(from.line);
    int row = layout->RowOf(from.column);
    // Set by the first vertical move only: going from x 80 through a row that ends at 30, the row
    // after is still searched at 80.
    if (goalX_ < 0)
        goalX_ = layout->CaretX(row, from.column);
    Index line = from.line;
    for (int step = 0; step < std::abs(rows); ++step) {
        if (rows < 0) {
            if (row > 0) {
                --row;
            } else if (line > 0) {
                layout = lines_.LayOutLine(--line);
                row = layout->Rows() - 1;
            } else {
                // Running out of rows, even midway through a page, lands at the very start of the
                // text, whatever the goal x.
                return {0, 0};
            }
        } else {
            if (row + 1 < layout->Rows()) {
                ++row;
            } else if (line + 1 < document_.lineCount()) {
                layout = lines_.LayOutLine(++line);
                row = 0;
            } else {
                return document_.endOf(line);
            }
        }
    }
    return {line, layout->CaretNearest(row, goalX_)};
}

LogCaretMoves::Moved LogCaretMoves::Make(LogCaretMove move, const LogCursor& cursor, bool select)
{
    using enum LogCaretMove;
    const bool vertical = move == NextRow || move == PreviousRow || move == NextPage || move == PreviousPage;
    if (!vertical)
        goalX_ = -1;
    const auto [from, to] = cursor.selection();
    const Position caret = cursor.caret();
    const bool selected = cursor.hasSelection();
    switch (move) {
    case NextChar:
        // Without Shift, Right over a selection lands at its end.
        return {selected && !select ? to : cursor.nextChar(caret)};
    case PreviousChar: return {selected && !select ? from : cursor.previousChar(caret)};
    case NextWord: return {cursor.nextWord(caret)};
    case PreviousWord: return {cursor.previousWord(caret)};
    case NextRow: return {RowsAway(caret, 1)};
    case PreviousRow: return {RowsAway(caret, -1)};
    case RowStart: return {RowEdge(caret, false)};
    case RowEnd: return {RowEdge(caret, true)};
    case LineStart: return {{caret.line, 0}};
    case LineEnd: return {document_.endOf(caret.line)};
    case DocumentStart: return {{}};
    case DocumentEnd: return {document_.end()};
    case NextPage:
    case PreviousPage: {
        // Negative for PreviousPage; returned in full even when the caret stopped early at an end
        // of the text.
        const int rows = (move == NextPage ? 1 : -1) * lines_.PageRows();
        return {RowsAway(caret, rows), rows};
    }
    }
    return {caret};
}
