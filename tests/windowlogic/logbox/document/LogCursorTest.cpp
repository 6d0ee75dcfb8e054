// The caret, the selection and the edits made there, on a document of its
// own: no widget, no layout, no event loop.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Documents.h"
#include "LogCursor.h"
#include "LogDocument.h"
#include "LogLines.h"

namespace {

// Checks where a cursor's anchor and caret stand, and what the document holds, after moves,
// selections, edits and appends. Each test builds a document of its own and puts a cursor on it;
// edits made through the cursor change that document, so results are read back from both. Places
// are a line and a column in UTF-16 units. Several tests run a table of cases, with a trace that
// names the one that failed. A document without lines still has a caret, at (0, 0).
TEST(LogCursor, AppendsLeaveTheCaretAndTheSelectionWhereTheyAre)
{
    LogDocument document = Document({"first", "second"});
    LogCursor cursor(document);
    EXPECT_EQ(cursor.caret(), (Position{0, 0}));  // a fresh document's caret stays at its start
    Select(cursor, {0, 2}, {1, 6});
    ASSERT_EQ(Text(cursor.selectedText()), "rst\nsecond");

    for (int i = 0; i < 2 * static_cast<int>(LogLines::kBlockLines); ++i)
        document.appendLine("No item with appid 123456");
    EXPECT_EQ(cursor.anchor(), (Position{0, 2}));
    EXPECT_EQ(cursor.caret(), (Position{1, 6}));  // at the old last line's end, not the new one's
    EXPECT_EQ(Text(cursor.selectedText()), "rst\nsecond");

    // A caret on the last line stays on it when lines come after it.
    cursor.moveCaret(document.end(), false);
    // The end is kept before the append, because document.end() then moves to the new line and no
    // longer tells where the caret was left.
    const Position end = document.end();
    document.appendLine("Completed with 0 images downloaded");
    EXPECT_EQ(cursor.caret(), end);
    EXPECT_FALSE(cursor.hasSelection());
    EXPECT_EQ(document.end(), (Position{end.line + 1, 34}));

    // Text typed at the end of the last line stays on it; the next append comes after.
    cursor.moveCaret(document.end(), false);
    // The mark joins the line at end.line + 1 without a break of its own, so the next append has
    // to start a new line.
    cursor.insertText(u"!");
    document.appendLine("more");
    EXPECT_EQ(Text(document.line(end.line + 1)), "Completed with 0 images downloaded!");
    EXPECT_EQ(Text(document.lastLine()), "more");
}

TEST(LogCursor, MovesByCharacterAndWordAcrossLineEnds)
{
    LogDocument document = Document({"No item with appid 10", "", "x" + kFace + kAcute + "z", "end"});
    LogCursor cursor(document);
    enum Move { NextChar, PreviousChar, NextWord, PreviousWord };
    struct Case {
        Position from;
        Move move;
        Position to;
    };
    // Going back, a word step passes the spaces before the place and then the word: from (0, 8)
    // over the space and "item" to column 3. A line end stops a step: (0, 19) goes to (0, 21), and
    // it takes another step to cross the break to (1, 0).
    const std::vector<Case> cases = {
        {{0, 0}, NextChar, {0, 1}},      {{0, 21}, NextChar, {1, 0}},  // over the line break
        {{1, 0}, NextChar, {2, 0}},                                    // an empty line is one stop
        {{2, 1}, NextChar, {2, 3}},                                    // a surrogate pair is one character
        {{2, 3}, NextChar, {2, 5}},                                    // so is a letter with its combining mark
        {{3, 3}, NextChar, {3, 3}},                                    // the end: nowhere to go
        {{0, 1}, PreviousChar, {0, 0}},  {{2, 0}, PreviousChar, {1, 0}},
        {{1, 0}, PreviousChar, {0, 21}}, {{2, 3}, PreviousChar, {2, 1}},
        {{2, 5}, PreviousChar, {2, 3}},  {{0, 0}, PreviousChar, {0, 0}},  // the start: nowhere to go
        {{0, 0}, NextWord, {0, 3}},                                       // over the word and the space after it
        {{0, 4}, NextWord, {0, 8}},      {{0, 19}, NextWord, {0, 21}},
        {{0, 21}, NextWord, {1, 0}},     {{1, 0}, NextWord, {2, 0}},
        {{3, 3}, NextWord, {3, 3}},      {{0, 8}, PreviousWord, {0, 3}},
        {{0, 6}, PreviousWord, {0, 3}},  {{0, 3}, PreviousWord, {0, 0}},
        {{2, 0}, PreviousWord, {1, 0}},  {{1, 0}, PreviousWord, {0, 21}},
        {{0, 0}, PreviousWord, {0, 0}},
    };
    for (const Case& c : cases) {
        // Move is an unscoped enum, so to_string takes its number: a failing NextWord case shows
        // as "move 2".
        SCOPED_TRACE(::testing::PrintToString(c.from) + " move " + std::to_string(c.move));
        switch (c.move) {
        case NextChar: EXPECT_EQ(cursor.nextChar(c.from), c.to); break;
        case PreviousChar: EXPECT_EQ(cursor.previousChar(c.from), c.to); break;
        case NextWord: EXPECT_EQ(cursor.nextWord(c.from), c.to); break;
        case PreviousWord: EXPECT_EQ(cursor.previousWord(c.from), c.to); break;
        }
    }
}

TEST(LogCursor, SelectsAndGivesTheSelectedText)
{
    // The literal is split after \x9f because a hex escape takes in all the hex digits that
    // follow, and the letter e would be read as one of them.
    std::vector<std::string> lines = {"alpha", "",
                                      "Gr\xc3\xbc\xc3\x9f"
                                      "e \xe2\x82\xac",
                                      "omega"};
    for (int i = 0; i < 2 * static_cast<int>(LogLines::kBlockLines); ++i)
        lines.push_back("No item with appid " + std::to_string(i));
    lines.push_back("last");
    LogDocument document = Document(lines);
    LogCursor cursor(document);
    const LogDocument::Index last = document.lineCount() - 1;
    struct Case {
        Position anchor;
        Position caret;
        Text selected;
    };
    const std::vector<Case> cases = {
        {{0, 2}, {0, 2}, ""},
        {{0, 1}, {0, 4}, "lph"},
        {{0, 4}, {0, 1}, "lph"},  // the anchor after the caret: the same text
        {{0, 5}, {1, 0}, "\n"},   // a line break alone
        {{0, 3}, {2, 3}, "ha\n\nGr\xc3\xbc"},
        {{2, 3},
         {3, 2},
         "\xc3\x9f"
         "e \xe2\x82\xac\nom"},
        {{3, 5}, {6, 0}, "\nNo item with appid 0\nNo item with appid 1\n"},
        {{1, 0}, {1, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.anchor) + " " + ::testing::PrintToString(c.caret));
        Select(cursor, c.anchor, c.caret);
        EXPECT_EQ(cursor.anchor(), c.anchor);
        EXPECT_EQ(cursor.caret(), c.caret);
        EXPECT_EQ(cursor.hasSelection(), !c.selected.empty());
        EXPECT_EQ(Text(cursor.selectedText()), c.selected);
    }

    // Across blocks: exactly what the text holds between the two places.
    Select(cursor, {3, 2}, {last, 2});
    const std::u16string all = document.toPlainText();
    // Column 2 of "omega" is two units past where the word is found. The other end is counted from
    // the back: "last" has four letters, so its column 2 lies two units before the end of the
    // text.
    const std::size_t from = all.find(u"omega") + 2;
    EXPECT_EQ(cursor.selectedText(), all.substr(from, all.size() - 2 - from));
    EXPECT_EQ(cursor.selection(), std::pair(Position{3, 2}, Position{last, 2}));
    // Chosen backwards, the stretch is the same: selection() gives the earlier place first,
    // whichever end the caret is at.
    Select(cursor, {last, 2}, {3, 2});
    EXPECT_EQ(cursor.selection(), std::pair(Position{3, 2}, Position{last, 2}));

    cursor.selectAll();
    EXPECT_EQ(cursor.anchor(), (Position{0, 0}));
    EXPECT_EQ(cursor.caret(), document.end());
    EXPECT_EQ(cursor.selectedText(), all);

    LogDocument empty(kBoundaries);

    LogCursor emptyCursor(empty);
    emptyCursor.selectAll();
    EXPECT_FALSE(emptyCursor.hasSelection());
    emptyCursor.moveCaret({4, 4}, true);  // pulled into the empty text
    EXPECT_EQ(emptyCursor.caret(), (Position{0, 0}));
}

TEST(LogCursor, SelectsTheWordAtAPlace)
{
    LogDocument document = Document({"No item with appid 4711", "", "end"});
    LogCursor cursor(document);
    struct Case {
        Position at;
        Position anchor;
        Position caret;
    };
    // The word is the run holding the unit after the place, without the spaces that nextWord()
    // steps over as well: from (0, 0) the selection ends at column 2, where nextWord() would go on
    // to 3. The anchor goes to the run's start and the caret to its end. Where no unit follows,
    // nothing is selected.
    const std::vector<Case> cases = {
        {{0, 0}, {0, 0}, {0, 2}},    {{0, 5}, {0, 3}, {0, 7}}, {{0, 3}, {0, 3}, {0, 7}},  // at a word's start
        {{0, 7}, {0, 7}, {0, 8}},     // at its end: the space after it
        {{0, 23}, {0, 23}, {0, 23}},  // the line's end: nothing
        {{1, 0}, {1, 0}, {1, 0}},    {{2, 1}, {2, 0}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.at));
        cursor.selectWordAt(c.at);
        EXPECT_EQ(cursor.anchor(), c.anchor);
        EXPECT_EQ(cursor.caret(), c.caret);
    }
}

TEST(LogCursor, TypesOverTheSelection)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        Position anchor;
        Position caret;
        Text typed;
        Text text;
        Position after;
    };
    const std::vector<Case> cases = {
        {"into a line", {"alpha", "beta"}, {0, 2}, {0, 2}, "XY", "alXYpha\nbeta", {0, 4}},
        {"over a part of a line", {"alpha", "beta"}, {1, 1}, {1, 3}, "-", "alpha\nb-a", {1, 2}},
        {"over lines", {"one", "two", "three", "four"}, {0, 1}, {2, 3}, "X", "oXee\nfour", {0, 2}},
        {"anchor after the caret", {"one", "two", "three", "four"}, {2, 3}, {0, 1}, "X", "oXee\nfour", {0, 2}},
        {"a break splits", {"alphabeta"}, {0, 5}, {0, 5}, "\n", "alpha\nbeta", {1, 0}},
        {"lines over lines", {"one", "two", "three"}, {0, 2}, {1, 1}, "a\nb\nc", "ona\nb\ncwo\nthree", {2, 1}},
        {"every kind of break",
         {"ab"},
         {0, 1},
         {0, 1},
         u"1\r\n2\r3\u2029"
         u"4\u2028"
         u"5",
         "a1\n2\n3\n4\n5b",
         {4, 1}},
        {"ending with a break", {"ab"}, {0, 2}, {0, 2}, "c\n", "abc\n", {1, 0}},
        {"into nothing", {}, {0, 0}, {0, 0}, "abc", "abc", {0, 3}},
        {"columns in UTF-16",
         {"x" + kFace + "y"},
         {0, 3},
         {0, 3},
         "\xe2\x82\xac",
         "x" + kFace + "\xe2\x82\xacy",
         {0, 4}},
        {"a selected break joins", {"ab", "cd"}, {0, 1}, {1, 1}, "", "ad", {0, 1}},
        {"nothing over nothing", {"ab", "cd"}, {1, 1}, {1, 1}, "", "ab\ncd", {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogDocument document = Document(c.lines);
        LogCursor cursor(document);
        Select(cursor, c.anchor, c.caret);
        cursor.insertText(c.typed.units);
        EXPECT_EQ(Text(document.toPlainText()), c.text);
        // One line more than there are breaks holds because no case ends with an empty document,
        // which has zero lines and not one.
        EXPECT_EQ(document.lineCount(), c.text.Count(u'\n') + 1);
        EXPECT_EQ(cursor.caret(), c.after);
        EXPECT_FALSE(cursor.hasSelection());
    }
}

TEST(LogCursor, ReplacesSelectionsThatSpanBlocks)
{
    const int count = 3 * static_cast<int>(LogLines::kBlockLines);
    std::vector<std::string> expected;
    const auto joined = [&] {
        std::string all;
        for (std::size_t i = 0; i < expected.size(); ++i)
            all += (i == 0 ? "" : "\n") + expected[i];
        return Text(all);
    };
    LogDocument document(kBoundaries);
    LogCursor cursor(document);
    for (int i = 0; i < count; ++i) {
        expected.push_back("No item with appid " + std::to_string(i));
        document.appendLine(expected.back());
    }
    const int last = count - 100;
    Select(cursor, {last, 8}, {10, 3});
    cursor.insertText(u"new\nlines");
    // The edit is repeated by hand on the expected lines, giving "No new" and "lineswith appid "
    // with the number. The line at last must be read before the erase removes it.
    expected[10] = expected[10].substr(0, 3) + "new";
    expected[11] = "lines" + expected[last].substr(8);
    expected.erase(expected.begin() + 12, expected.begin() + last + 1);
    EXPECT_EQ(document.lineCount(), static_cast<LogDocument::Index>(expected.size()));
    EXPECT_EQ(Text(document.toPlainText()), joined());
    EXPECT_EQ(cursor.caret(), (Position{11, 5}));

    // An append after the cut shows that the document still finds its end, and line(11) that lines
    // are found under their new numbers.
    document.appendLine("Completed with 0 images downloaded");
    expected.push_back("Completed with 0 images downloaded");
    EXPECT_EQ(Text(document.toPlainText()), joined());
    EXPECT_EQ(Text(document.line(11)), expected[11]);
}

TEST(LogCursor, RemovesTheSelectionOrACharacterOrAWord)
{
    enum Remove { Selection, NextChar, PreviousChar, NextWord, PreviousWord };
    struct Case {
        const char* name;
        Position anchor;
        Position caret;
        Remove remove;
        bool removed;
        Text text;
        Position after;
    };
    // On "No item", "x<face>y", "end".
    const std::vector<Case> cases = {
        {"the selection", {0, 1}, {2, 1}, Selection, true, "Nnd", {0, 1}},
        {"no selection", {0, 1}, {0, 1}, Selection, false, "No item\nx\xf0\x9f\x98\x80y\nend", {0, 1}},
        {"the next character", {0, 0}, {0, 0}, NextChar, true, "o item\nx\xf0\x9f\x98\x80y\nend", {0, 0}},
        {"the line break after", {0, 7}, {0, 7}, NextChar, true, "No itemx\xf0\x9f\x98\x80y\nend", {0, 7}},
        {"nothing after the end", {2, 3}, {2, 3}, NextChar, false, "No item\nx\xf0\x9f\x98\x80y\nend", {2, 3}},
        {"a surrogate pair whole", {1, 1}, {1, 1}, NextChar, true, "No item\nxy\nend", {1, 1}},
        {"the selection, not a character", {0, 3}, {0, 5}, NextChar, true, "No em\nx\xf0\x9f\x98\x80y\nend", {0, 3}},
        {"the character before", {0, 2}, {0, 2}, PreviousChar, true, "N item\nx\xf0\x9f\x98\x80y\nend", {0, 1}},
        {"the line break before", {2, 0}, {2, 0}, PreviousChar, true, "No item\nx\xf0\x9f\x98\x80yend", {1, 4}},
        {"a surrogate pair whole backwards", {1, 3}, {1, 3}, PreviousChar, true, "No item\nxy\nend", {1, 1}},
        {"nothing before the start", {0, 0}, {0, 0}, PreviousChar, false, "No item\nx\xf0\x9f\x98\x80y\nend", {0, 0}},
        {"the next word", {0, 0}, {0, 0}, NextWord, true, "item\nx\xf0\x9f\x98\x80y\nend", {0, 0}},
        {"the word before", {0, 7}, {0, 7}, PreviousWord, true, "No \nx\xf0\x9f\x98\x80y\nend", {0, 3}},
        {"the selection, not a word", {2, 3}, {2, 1}, PreviousWord, true, "No item\nx\xf0\x9f\x98\x80y\ne", {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogDocument document = Document({"No item", "x" + kFace + "y", "end"});
        LogCursor cursor(document);
        Select(cursor, c.anchor, c.caret);
        bool removed = false;
        // The character and word removals take the selection if there is one: NextChar on (0, 3)
        // to (0, 5) removes "it" and nothing more. Without one they remove what lies between the
        // caret and the next stop, so the next word from (0, 0) is "No " with its space.
        switch (c.remove) {
        case Selection: removed = cursor.removeSelection().has_value(); break;
        case NextChar: removed = cursor.removeNextChar().has_value(); break;
        case PreviousChar: removed = cursor.removePreviousChar().has_value(); break;
        case NextWord: removed = cursor.removeNextWord().has_value(); break;
        case PreviousWord: removed = cursor.removePreviousWord().has_value(); break;
        }
        // No value means that nothing was removed, as at either end of the text; text and caret
        // must then be as before.
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(Text(document.toPlainText()), c.text);
        EXPECT_EQ(cursor.caret(), c.after);
        EXPECT_FALSE(cursor.hasSelection());
    }
}

TEST(LogCursor, EmptiedByHandTheNextAppendIsTheFirstLine)
{
    LogDocument document = Document({"first", "second"});
    LogCursor cursor(document);
    cursor.selectAll();
    ASSERT_TRUE(cursor.removeSelection());
    // Removing everything leaves zero lines, not one empty line. If an empty line stayed, the
    // append below would come after it and the text would read "\nthird".
    EXPECT_TRUE(document.isEmpty());
    EXPECT_EQ(cursor.caret(), (Position{0, 0}));
    cursor.insertText(u"");  // typing nothing into nothing leaves nothing
    EXPECT_EQ(document.lineCount(), 0);
    document.appendLine("third");
    EXPECT_EQ(Text(document.toPlainText()), "third");
    EXPECT_EQ(document.lineCount(), 1);
}

}  // namespace
