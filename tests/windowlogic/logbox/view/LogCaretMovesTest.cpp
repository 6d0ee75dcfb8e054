/*
 * Checks where caret moves land, using a fake layout that wraps at a fixed number of units, so
 * expected columns follow from arithmetic. A table runs single moves from a given anchor and
 * caret, and two further tests chain moves to cover the remembered x and paging. Make answers with
 * a target position and a number of rows to scroll; the chained tests put the cursor there
 * themselves before the next move, since the goal x lives in LogCaretMoves and not in the cursor.
 */
#include "LogCaretMoves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Documents.h"
#include "FakeLayout.h"

namespace {

// Lines four units to a row: "abcdefghij" wraps to "abcd" "efgh" "ij".
struct MoveCase {
    const char* name;
    // Equal to the caret where nothing is selected; it may also lie after the caret, as in a
    // selection made backwards.
    Position anchor;
    Position caret;
    LogCaretMove move;
    bool select;
    Position expected;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures instead of the
// struct's raw bytes.
void PrintTo(const MoveCase& c, std::ostream* out)
{
    *out << c.name;
}

class OneMove : public testing::TestWithParam<MoveCase> {};

TEST_P(OneMove, LandsWhereTheLayoutPutsIt)
{
    // The last line fills its two rows exactly, so its end, column 8, still belongs to the second
    // row and opens no third.
    LogDocument document = Document({"abcdefghij", "xy", "abcdefgh"});
    const FakeBox box(document, 4);
    LogCursor cursor(document);
    Select(cursor, GetParam().anchor, GetParam().caret);
    LogCaretMoves moves(document, box);
    const LogCaretMoves::Moved moved = moves.Make(GetParam().move, cursor, GetParam().select);
    EXPECT_EQ(moved.caret, GetParam().expected);
    // The table holds no page moves, so the view must not be asked to scroll.
    EXPECT_EQ(moved.scrolledRows, 0);
}

using enum LogCaretMove;
// Rows of the first line start at columns 0, 4 and 8. Down from column 7 carries an x of 30 onto
// "ij", which is two units long, so the caret stops at 10. Up from {1, 1} carries an x of 10 onto
// that same row and lands at 8 + 1 = 9. The names become test names, so they must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(LogCaretMoves, OneMove,
                         testing::Values(
                             // A wrapped row ends before the unit it broke at: after it is the next row's start.
                             MoveCase{"EndOfAWrappedRowIsBeforeItsBreak", {0, 1}, {0, 1}, RowEnd, false, {0, 3}},
                             MoveCase{"EndOfTheLastRowIsTheLinesEnd", {0, 9}, {0, 9}, RowEnd, false, {0, 10}},
                             MoveCase{"HomeAtARowsBreakStaysOnThatRow", {0, 4}, {0, 4}, RowStart, false, {0, 4}},
                             MoveCase{"HomeInTheSecondRow", {0, 6}, {0, 6}, RowStart, false, {0, 4}},
                             MoveCase{"LineStartPassesRows", {0, 9}, {0, 9}, LineStart, false, {0, 0}},
                             MoveCase{"LineEndPassesRows", {0, 1}, {0, 1}, LineEnd, false, {0, 10}},
                             MoveCase{"DownStepsARowOfTheSameLine", {0, 1}, {0, 1}, NextRow, false, {0, 5}},
                             MoveCase{"DownFromALinesLastRowIsTheNextLine", {0, 9}, {0, 9}, NextRow, false, {1, 1}},
                             MoveCase{"DownOntoAShorterRowStopsAtItsEnd", {0, 7}, {0, 7}, NextRow, false, {0, 10}},
                             MoveCase{"UpIntoAWrappedLineIsItsLastRow", {1, 1}, {1, 1}, PreviousRow, false, {0, 9}},
                             MoveCase{"UpFromTheFirstRowIsTheStart", {0, 2}, {0, 2}, PreviousRow, false, {0, 0}},
                             MoveCase{"DownFromTheLastRowIsTheEnd", {2, 5}, {2, 5}, NextRow, false, {2, 8}},
                             MoveCase{"RightOverASelectionLandsAtItsEnd", {1, 1}, {0, 2}, NextChar, false, {1, 1}},
                             MoveCase{"LeftOverASelectionLandsAtItsStart", {0, 2}, {1, 1}, PreviousChar, false, {0, 2}},
                             MoveCase{"ShiftRightExtendsFromTheCaret", {0, 2}, {0, 5}, NextChar, true, {0, 6}},
                             MoveCase{"RightAtALinesEndIsTheNextLine", {0, 10}, {0, 10}, NextChar, false, {1, 0}},
                             MoveCase{"DocumentStart", {1, 1}, {1, 1}, DocumentStart, false, {0, 0}},
                             MoveCase{"DocumentEnd", {1, 1}, {1, 1}, DocumentEnd, false, {2, 8}}),
                         [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// Up and down keep the x they began at across a row too short for it; any
// other move starts again from where the caret is.
TEST(LogCaretMoves, VerticalMovesKeepTheirGoalAcrossAShortRow)
{
    LogDocument document = Document({"abcdefgh", "xy", "abcdefgh"});
    const FakeBox box(document, 8);
    LogCursor cursor(document);
    LogCaretMoves moves(document, box);
    const auto step = [&](LogCaretMove move) {
        cursor.moveCaret(moves.Make(move, cursor, false).caret, false);
        return cursor.caret();
    };
    // Column 6 sets a goal x of 60, which "xy" cuts to column 2 and the third line gives back in
    // full.
    cursor.moveCaret({0, 6}, false);
    EXPECT_EQ(step(NextRow), (Position{1, 2}));
    EXPECT_EQ(step(NextRow), (Position{2, 6}));
    EXPECT_EQ(step(PreviousRow), (Position{1, 2}));
    EXPECT_EQ(step(PreviousChar), (Position{1, 1}));
    EXPECT_EQ(step(NextRow), (Position{2, 1}));

    // The cursor is moved directly here, which LogCaretMoves is not told of; the goal of 10 left
    // from column 1 would lead to column 1 instead of 2.
    moves.ForgetGoal();
    cursor.moveCaret({1, 2}, false);
    EXPECT_EQ(step(NextRow), (Position{2, 2}));
}

// A page moves the caret its rows, across lines and their wrapped rows, and
// scrolls the view as far; at either end it stops where the text does.
TEST(LogCaretMoves, PagesMoveAndScrollAPagesRows)
{
    LogDocument document = Document({"abcdefgh", "ab", "abcd", "abcdefgh"});
    const FakeBox box(document, 4, 0, 3);
    LogCursor cursor(document);
    LogCaretMoves moves(document, box);
    cursor.moveCaret({0, 1}, false);

    // Three rows down from "abcd" pass "efgh" and "ab" and reach the third line.
    const LogCaretMoves::Moved down = moves.Make(NextPage, cursor, false);
    EXPECT_EQ(down.caret, (Position{2, 1}));
    EXPECT_EQ(down.scrolledRows, 3);
    cursor.moveCaret(down.caret, false);

    const LogCaretMoves::Moved further = moves.Make(NextPage, cursor, true);
    // Just two rows remain below, so the caret goes to the text's end, while the scroll still asks
    // for the full page.
    EXPECT_EQ(further.caret, (Position{3, 8}));
    EXPECT_EQ(further.scrolledRows, 3);

    moves.ForgetGoal();
    cursor.moveCaret({3, 6}, false);
    const LogCaretMoves::Moved up = moves.Make(PreviousPage, cursor, false);
    // From x 20 in the last row, three rows up is "ab", whose end is column 2.
    EXPECT_EQ(up.caret, (Position{1, 2}));
    EXPECT_EQ(up.scrolledRows, -3);
}

}  // namespace
