// The log's document on its own: no widget, no layout, no event loop.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "LogDocument.h"
#include "LogLines.h"
#include "QtPrinters.h"

using Position = LogDocument::Position;

// Shows a position as (line, column) in failure messages.
static void PrintTo(const Position& position, std::ostream* out)
{
    *out << "(" << position.line << ", " << position.column << ")";
}

namespace {

// Builds a document through appendLine, so a line break inside a string would start a further
// line. An empty vector gives a document with no lines at all, which differs from one holding a
// single empty line.
LogDocument Document(const std::vector<std::string>& lines)
{
    LogDocument document;
    for (const std::string& line : lines)
        document.appendLine(line);
    return document;
}

// The first move, without extending, drops any earlier selection and puts anchor and caret in one
// place; the second moves the caret alone. Equal positions therefore leave no selection, and the
// caret may come before the anchor.
void Select(LogDocument& document, Position anchor, Position caret)
{
    document.moveCaret(anchor, false);
    document.moveCaret(caret, true);
}

// U+1F600, two UTF-16 units; "e" and a combining acute, one character of two units.
const std::string kFace = "\xf0\x9f\x98\x80";
const std::string kAcute = "e\xcc\x81";

TEST(LogDocument, AppendsLinesAndReadsThemBack)
{
    LogDocument document;
    // A new document has no lines, not one empty line; even so, line(0), lastLine() and end() must
    // give usable answers.
    EXPECT_TRUE(document.isEmpty());
    EXPECT_EQ(document.lineCount(), 0);
    EXPECT_EQ(document.toPlainText(), "");
    EXPECT_EQ(document.lastLine(), "");
    EXPECT_EQ(document.line(0), "");
    EXPECT_EQ(document.end(), (Position{0, 0}));

    document.appendLine("");                     // an empty line is a line too
    document.appendLine("two\nlines\n");         // every break starts another, the last one an empty line
    const char* bad = "bad \xff byte \xe2\x82";  // not UTF-8: kept, the stray bytes marked
    document.appendLine(bad);
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "e" would become part of \x9f.
    document.appendLine("Gr\xc3\xbc\xc3\x9f"
                        "e \xe2\x82\xac");
    const QString marked = QString::fromUtf8(bad);
    ASSERT_TRUE(marked.contains(QChar::ReplacementCharacter));
    // One empty line, then "two", "lines" and the empty line after the last break, then the marked
    // line and the one with the euro sign: 1 + 3 + 1 + 1.
    ASSERT_EQ(document.lineCount(), 6);
    // Its 11 UTF-8 bytes decode to 7 UTF-16 units, so the document's end is at column 7 and not
    // 11.
    const QString euro = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                           "e \xe2\x82\xac");
    EXPECT_EQ(document.toPlainText(), "\ntwo\nlines\n\n" + marked + "\n" + euro);
    EXPECT_EQ(document.line(1), "two");
    EXPECT_EQ(document.line(3), "");
    EXPECT_EQ(document.line(4), marked);
    // Line numbers on either side of the valid range 0 to 5 give an empty string rather than fail.
    EXPECT_EQ(document.line(-1), "");
    EXPECT_EQ(document.line(6), "");
    EXPECT_EQ(document.lastLine(), euro);
    // Columns count UTF-16 units of the decoded line.
    EXPECT_EQ(document.end(), (Position{5, euro.size()}));
    EXPECT_EQ(document.endOf(4), (Position{4, marked.size()}));
}

TEST(LogDocument, AppendsLeaveTheCaretAndTheSelectionWhereTheyAre)
{
    LogDocument document = Document({"first", "second"});
    EXPECT_EQ(document.caret(), (Position{0, 0}));  // a fresh document's caret stays at its start
    Select(document, {0, 2}, {1, 6});
    ASSERT_EQ(document.selectedText(), "rst\nsecond");

    // Twice kBlockLines makes the text outgrow one block, so the positions must hold while further
    // blocks are added.
    for (int i = 0; i < 2 * static_cast<int>(LogLines::kBlockLines); ++i)
        document.appendLine("No item with appid 123456");
    EXPECT_EQ(document.anchor(), (Position{0, 2}));
    EXPECT_EQ(document.caret(), (Position{1, 6}));  // at the old last line's end, not the new one's
    EXPECT_EQ(document.selectedText(), "rst\nsecond");

    // A caret on the last line stays on it when lines come after it.
    document.moveCaret(document.end(), false);
    // Taken before the append, because end() moves on with it: to the next line, column 34, the
    // length of the line added. The caret must still equal this older value.
    const Position end = document.end();
    document.appendLine("Completed with 0 images downloaded");
    EXPECT_EQ(document.caret(), end);
    EXPECT_FALSE(document.hasSelection());
    EXPECT_EQ(document.end(), (Position{end.line + 1, 34}));

    // Text typed at the end of the last line stays on it; the next append comes after.
    document.moveCaret(document.end(), false);
    document.insertText("!");
    document.appendLine("more");
    EXPECT_EQ(document.line(end.line + 1), "Completed with 0 images downloaded!");
    EXPECT_EQ(document.lastLine(), "more");
}

TEST(LogDocument, PullsPositionsIntoTheText)
{
    const LogDocument document = Document({"abc", "x" + kFace + "y", ""});
    struct Case {
        Position in;
        Position out;
    };
    const std::vector<Case> cases = {
        {{1, 1}, {1, 1}},  {{-5, 2}, {0, 2}}, {{9, 4}, {2, 0}},  // past the last line: onto it
        {{0, 99}, {0, 3}},                                       // past a line's end: at it
        {{0, -1}, {0, 0}}, {{1, 2}, {1, 1}},                     // between the halves of a surrogate pair: before it
        {{1, 3}, {1, 3}},  {{1, 4}, {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(document.clamped(c.in), c.out);
    }
    EXPECT_EQ(LogDocument().clamped({3, 3}), (Position{0, 0}));
}

TEST(LogDocument, MovesByCharacterAndWordAcrossLineEnds)
{
    const LogDocument document = Document({"No item with appid 10", "", "x" + kFace + kAcute + "z", "end"});
    enum Move { NextChar, PreviousChar, NextWord, PreviousWord };
    struct Case {
        Position from;
        Move move;
        Position to;
    };
    // Word moves stop at a line's end before they cross it: from {0, 19} the next stop is {0, 21},
    // and only then {1, 0}. Backwards, {1, 0} goes to {0, 21}. From inside a word, as at {0, 6},
    // the previous stop is that word's own start.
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
        // The move appears as its number in the enum's order, from 0 for NextChar to 3 for
        // PreviousWord.
        SCOPED_TRACE(::testing::PrintToString(c.from) + " move " + std::to_string(c.move));
        switch (c.move) {
        case NextChar: EXPECT_EQ(document.nextChar(c.from), c.to); break;
        case PreviousChar: EXPECT_EQ(document.previousChar(c.from), c.to); break;
        case NextWord: EXPECT_EQ(document.nextWord(c.from), c.to); break;
        case PreviousWord: EXPECT_EQ(document.previousWord(c.from), c.to); break;
        }
    }
}

TEST(LogDocument, SelectsAndGivesTheSelectedText)
{
    std::vector<std::string> lines = {"alpha", "",
                                      "Gr\xc3\xbc\xc3\x9f"
                                      "e \xe2\x82\xac",
                                      "omega"};
    // These follow four fixed lines, so item n stands on line n + 4. The case from {3, 5} to {6,
    // 0} thus takes the break after "omega", items 0 and 1 whole, and the break after item 1.
    for (int i = 0; i < 2 * static_cast<int>(LogLines::kBlockLines); ++i)
        lines.push_back("No item with appid " + std::to_string(i));
    lines.push_back("last");
    LogDocument document = Document(lines);
    const qsizetype last = document.lineCount() - 1;
    struct Case {
        Position anchor;
        Position caret;
        QString selected;
    };
    const std::vector<Case> cases = {
        {{0, 2}, {0, 2}, ""},
        {{0, 1}, {0, 4}, "lph"},
        {{0, 4}, {0, 1}, "lph"},  // the anchor after the caret: the same text
        {{0, 5}, {1, 0}, "\n"},   // a line break alone
        {{0, 3}, {2, 3}, QString::fromUtf8("ha\n\nGr\xc3\xbc")},
        {{2, 3},
         {3, 2},
         QString::fromUtf8("\xc3\x9f"
                           "e \xe2\x82\xac\nom")},
        {{3, 5}, {6, 0}, "\nNo item with appid 0\nNo item with appid 1\n"},
        {{1, 0}, {1, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.anchor) + " " + ::testing::PrintToString(c.caret));
        Select(document, c.anchor, c.caret);
        EXPECT_EQ(document.anchor(), c.anchor);
        EXPECT_EQ(document.caret(), c.caret);
        // A selection exists exactly when it holds some text; one line break is enough, and equal
        // anchor and caret are not.
        EXPECT_EQ(document.hasSelection(), !c.selected.isEmpty());
        EXPECT_EQ(document.selectedText(), c.selected);
    }

    // Across blocks: exactly what the text holds between the two places.
    Select(document, {3, 2}, {last, 2});
    const QString all = document.toPlainText();
    const qsizetype from = all.indexOf("omega") + 2;
    EXPECT_EQ(document.selectedText(), all.mid(from, all.size() - 2 - from));
    EXPECT_EQ(document.selection(), std::pair(Position{3, 2}, Position{last, 2}));
    // The same stretch selected backwards: selection() gives the earlier position first, whichever
    // end the caret is on, while anchor() and caret() keep the direction.
    Select(document, {last, 2}, {3, 2});
    EXPECT_EQ(document.selection(), std::pair(Position{3, 2}, Position{last, 2}));

    document.selectAll();
    EXPECT_EQ(document.anchor(), (Position{0, 0}));
    EXPECT_EQ(document.caret(), document.end());
    EXPECT_EQ(document.selectedText(), all);

    LogDocument empty;
    empty.selectAll();
    EXPECT_FALSE(empty.hasSelection());
    empty.moveCaret({4, 4}, true);  // pulled into the empty text
    EXPECT_EQ(empty.caret(), (Position{0, 0}));
}

TEST(LogDocument, SelectsTheWordAtAPlace)
{
    LogDocument document = Document({"No item with appid 4711", "", "end"});
    struct Case {
        Position at;
        Position anchor;
        Position caret;
    };
    const std::vector<Case> cases = {
        {{0, 0}, {0, 0}, {0, 2}},    {{0, 5}, {0, 3}, {0, 7}}, {{0, 3}, {0, 3}, {0, 7}},  // at a word's start
        {{0, 7}, {0, 7}, {0, 8}},     // at its end: the space after it
        {{0, 23}, {0, 23}, {0, 23}},  // the line's end: nothing
        {{1, 0}, {1, 0}, {1, 0}},    {{2, 1}, {2, 0}, {2, 3}},
    };
    // The cases share one document, so each call must also replace the selection left by the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.at));
        document.selectWordAt(c.at);
        EXPECT_EQ(document.anchor(), c.anchor);
        EXPECT_EQ(document.caret(), c.caret);
    }
}

TEST(LogDocument, TypesOverTheSelection)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        Position anchor;
        Position caret;
        QString typed;
        QString text;
        Position after;
    };
    // In "lines over lines" the selection is "e", the break and "t", which leaves "on" and "wo";
    // the first typed line joins the one and the last typed line the other, giving "ona", "b" and
    // "cwo", with the caret after the "c" at {2, 1}. In "every kind of break" the carriage return
    // and line feed together count as one, so four breaks make five lines.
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
         QString("1\r\n2\r3") + QChar::ParagraphSeparator + "4" + QChar::LineSeparator + "5",
         "a1\n2\n3\n4\n5b",
         {4, 1}},
        {"ending with a break", {"ab"}, {0, 2}, {0, 2}, "c\n", "abc\n", {1, 0}},
        {"into nothing", {}, {0, 0}, {0, 0}, "abc", "abc", {0, 3}},
        {"columns in UTF-16",
         {"x" + kFace + "y"},
         {0, 3},
         {0, 3},
         QString::fromUtf8("\xe2\x82\xac"),
         QString::fromUtf8(("x" + kFace + "\xe2\x82\xacy").c_str()),
         {0, 4}},
        {"a selected break joins", {"ab", "cd"}, {0, 1}, {1, 1}, "", "ad", {0, 1}},
        {"nothing over nothing", {"ab", "cd"}, {1, 1}, {1, 1}, "", "ab\ncd", {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogDocument document = Document(c.lines);
        Select(document, c.anchor, c.caret);
        document.insertText(c.typed);
        EXPECT_EQ(document.toPlainText(), c.text);
        // Breaks plus one holds because no case ends with an empty document, which would have no
        // lines.
        EXPECT_EQ(document.lineCount(), c.text.count(u'\n') + 1);
        EXPECT_EQ(document.caret(), c.after);
        // The typed text is not left selected: anchor and caret both stand right after it.
        EXPECT_FALSE(document.hasSelection());
    }
}

TEST(LogDocument, ReplacesSelectionsThatSpanBlocks)
{
    const int count = 3 * static_cast<int>(LogLines::kBlockLines);
    QStringList expected;
    LogDocument document;
    for (int i = 0; i < count; ++i) {
        expected << QStringLiteral("No item with appid %1").arg(i);
        document.appendLine(expected.back().toStdString());
    }
    const int last = count - 100;
    // The anchor is at the later end, so the replacement has to put the two positions in order
    // before it cuts.
    Select(document, {last, 8}, {10, 3});
    document.insertText("new\nlines");
    expected[10] = expected[10].left(3) + "new";
    expected[11] = "lines" + expected[last].mid(8);
    expected.erase(expected.begin() + 12, expected.begin() + last + 1);
    EXPECT_EQ(document.lineCount(), expected.size());
    EXPECT_EQ(document.toPlainText(), expected.join('\n'));
    EXPECT_EQ(document.caret(), (Position{11, 5}));

    document.appendLine("Completed with 0 images downloaded");
    expected << "Completed with 0 images downloaded";
    EXPECT_EQ(document.toPlainText(), expected.join('\n'));
    EXPECT_EQ(document.line(11), expected[11]);
}

TEST(LogDocument, RemovesTheSelectionOrACharacterOrAWord)
{
    enum Remove { Selection, NextChar, PreviousChar, NextWord, PreviousWord };
    struct Case {
        const char* name;
        Position anchor;
        Position caret;
        Remove remove;
        bool removed;
        QString text;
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
        Select(document, c.anchor, c.caret);
        bool removed = false;
        // Each removal returns an optional that is empty when there was nothing to take: no
        // selection, no character after the end, none before the start. With a selection, the
        // character and word removals take the selection instead, so "it" goes from "No item" and
        // leaves "No em".
        switch (c.remove) {
        case Selection: removed = document.removeSelection().has_value(); break;
        case NextChar: removed = document.removeNextChar().has_value(); break;
        case PreviousChar: removed = document.removePreviousChar().has_value(); break;
        case NextWord: removed = document.removeNextWord().has_value(); break;
        case PreviousWord: removed = document.removePreviousWord().has_value(); break;
        }
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(document.toPlainText(), c.text);
        EXPECT_EQ(document.caret(), c.after);
        EXPECT_FALSE(document.hasSelection());
    }
}

// An edit's change, applied, undoes it and, applied again, redoes it, with
// lines appended in between or not: the appended lines stay, after the user's.
TEST(LogDocument, ChangesUndoAndRedoAroundAppends)
{
    enum Edit { Type, Remove };
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        Position anchor;
        Position caret;
        Edit edit;
        QString typed;
        QString edited;
    };
    // Several cases end or begin without any lines, where undo has to bring back the difference
    // between no line and one empty line, although both read as empty text.
    const std::vector<Case> cases = {
        {"typing into a line", {"alpha", "beta"}, {0, 2}, {0, 2}, Type, "XY", "alXYpha\nbeta"},
        {"typing at the last line's end", {"alpha", "beta"}, {1, 4}, {1, 4}, Type, "!", "alpha\nbeta!"},
        {"a break at the last line's end", {"alpha"}, {0, 5}, {0, 5}, Type, "\n", "alpha\n"},
        {"over lines", {"one", "two", "three", "four"}, {0, 1}, {2, 3}, Type, "X\nY", "oX\nYee\nfour"},
        {"removing a part of the last line", {"one", "two"}, {0, 2}, {1, 1}, Remove, "", "onwo"},
        {"removing the last line", {"one", "two"}, {0, 3}, {1, 3}, Remove, "", "one"},
        {"emptying", {"one", "two"}, {0, 0}, {1, 3}, Remove, "", ""},
        {"emptying a single empty line", {"x", ""}, {0, 0}, {1, 0}, Remove, "", ""},
        {"typing over everything", {"one", "two"}, {0, 0}, {1, 3}, Type, "new", "new"},
        {"typing into nothing", {}, {0, 0}, {0, 0}, Type, "a\nb", "a\nb"},
        {"a break into nothing", {}, {0, 0}, {0, 0}, Type, "\n", "\n"},
    };
    for (const bool appendBetween : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (appendBetween ? ", lines appended" : ""));
            LogDocument document = Document(c.lines);
            const QString original = document.toPlainText();
            Select(document, c.anchor, c.caret);
            std::optional<LogDocument::Change> change =
                c.edit == Type ? document.insertText(c.typed) : document.removeSelection();
            // Each edit in the table changes the text, so a change must come back; it is
            // dereferenced below.
            ASSERT_TRUE(change);
            ASSERT_EQ(document.toPlainText(), c.edited);
            const auto withAppended = [&](const QString& text, bool empty) {
                if (!appendBetween)
                    return text;
                return empty ? QString("appended\nmore") : text + "\nappended\nmore";
            };
            if (appendBetween) {
                document.appendLine("appended");
                document.appendLine("more");
            }
            // Plain text cannot tell no lines from one empty line, so the count decides: exactly 2
            // after the two appends, or 0 without them, means the edit left no lines.
            const bool editedEmpty = document.lineCount() == (appendBetween ? 2 : 0);

            // apply() turns the change into its own opposite, so this one object serves for undo,
            // redo and undo again. That works only while the calls take turns on the text the last
            // one left.
            document.apply(*change);  // undo
            EXPECT_EQ(document.toPlainText(), withAppended(original, c.lines.empty()));
            // The line of change->to may be gone: when typing into nothing is undone with no lines
            // appended, the count is 0, so the caret is expected at end().
            EXPECT_EQ(document.caret(), change->to.line < document.lineCount() ? change->to : document.end());
            document.apply(*change);  // redo
            EXPECT_EQ(document.toPlainText(), withAppended(c.edited, editedEmpty));
            document.apply(*change);  // and undo again
            EXPECT_EQ(document.toPlainText(), withAppended(original, c.lines.empty()));
            // Catches what the text comparison cannot: undoing back to an empty document must
            // leave 0 lines, not one empty line.
            EXPECT_EQ(document.lineCount(), c.lines.size() + (appendBetween ? 2 : 0));
        }
    }
}

// Places in the whole text, as offsets in its UTF-16 units, in every block.
TEST(LogDocument, MapsOffsetsToPositionsAndBack)
{
    std::vector<std::string> lines = {"x" + kFace + "y", "",
                                      "Gr\xc3\xbc\xc3\x9f"
                                      "e"};
    // Every seventh line begins with a letter and its combining mark, three bytes but two units.
    // Line lengths therefore vary, and an offset counted in bytes would drift from one counted in
    // units.
    for (int i = 0; i < 2 * static_cast<int>(LogLines::kBlockLines); ++i)
        lines.push_back(i % 7 ? "No item with appid " + std::to_string(i) : kAcute + " " + std::to_string(i));
    const LogDocument document = Document(lines);
    const QString all = document.toPlainText();
    // Each line break counts as one unit, and none is counted after the last line.
    ASSERT_EQ(document.characterCount(), all.size());
    EXPECT_EQ(document.positionAt(all.size() + 5), document.end());
    EXPECT_EQ(document.positionAt(-3), (Position{0, 0}));
    EXPECT_EQ(document.offsetOf({document.lineCount() + 3, 0}), all.size());  // past the end: at it

    qsizetype offset = 0;
    for (qsizetype i = 0; i < document.lineCount(); ++i) {
        const QString line = document.line(i);
        // Checks the first four lines, each line whose number is a multiple of 997, and the last;
        // offset still has to advance on all the others.
        if (i < 4 || i % 997 == 0 || i + 1 == document.lineCount()) {
            for (qsizetype column : {qsizetype{0}, line.size() / 2, line.size()}) {
                const Position position = document.clamped({i, column});
                const qsizetype at = offset + position.column;
                SCOPED_TRACE(::testing::PrintToString(position));
                EXPECT_EQ(document.offsetOf(position), at);
                EXPECT_EQ(document.positionAt(at), position);
            }
        }
        offset += line.size() + 1;
    }
    // Inside a surrogate pair: before it.
    EXPECT_EQ(document.positionAt(2), (Position{0, 1}));

    // Text and copies of any stretch, lines and blocks apart.
    const struct {
        Position from;
        Position to;
    } stretches[] = {
        {{0, 1}, {0, 3}}, {{0, 3}, {2, 2}}, {{2, 0}, {3000, 4}}, {{5, 1}, {document.lineCount(), 0}}, {{4, 2}, {4, 2}},
    };
    // One stretch ends at line lineCount(), just past the last line, so offsetOf, text and copy
    // must all pull it back to the document's end. The stretch from {4, 2} to itself must give
    // nothing.
    for (const auto& s : stretches) {
        SCOPED_TRACE(::testing::PrintToString(s.from) + " " + ::testing::PrintToString(s.to));
        const qsizetype from = document.offsetOf(s.from);
        const QString expected = all.mid(from, document.offsetOf(s.to) - from);
        EXPECT_EQ(document.text(s.from, s.to), expected);
        // The copy holds the stretch as lines, the first and last cut at their columns. Joined
        // again, they must give the same text as text(), which shows that no break is lost or
        // added at the cuts.
        const LogLines copied = document.copy(s.from, s.to);
        std::string joined;
        copied.appendJoined(0, copied.size(), joined);
        EXPECT_EQ(QString::fromStdString(joined), expected);
    }
}

TEST(LogDocument, EmptiedByHandTheNextAppendIsTheFirstLine)
{
    LogDocument document = Document({"first", "second"});
    document.selectAll();
    ASSERT_TRUE(document.removeSelection());
    EXPECT_TRUE(document.isEmpty());
    EXPECT_EQ(document.caret(), (Position{0, 0}));
    document.insertText("");  // typing nothing into nothing leaves nothing
    EXPECT_EQ(document.lineCount(), 0);
    // Had removing everything left one empty line behind, this append would give a break before
    // "third" and two lines.
    document.appendLine("third");
    EXPECT_EQ(document.toPlainText(), "third");
    EXPECT_EQ(document.lineCount(), 1);
}

}  // namespace
