// The log's document on its own: no widget, no layout, no event loop.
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

// Checks that a document's lines, positions, offsets and edits agree, by reading the same text
// back in several ways. Lines go in as UTF-8 and come out as UTF-16, whose units columns and
// offsets count. Places outside the text read as empty or are pulled to a place in it. Edits go
// through a LogCursor and give back a change, which apply() uses first to undo the edit and then
// to redo it. An offset counts a line break as one unit, so it matches an index into
// toPlainText().
TEST(LogDocument, AppendsLinesAndReadsThemBack)
{
    LogDocument document(kBoundaries);
    EXPECT_TRUE(document.isEmpty());
    EXPECT_EQ(document.lineCount(), 0);
    EXPECT_EQ(Text(document.toPlainText()), "");
    EXPECT_EQ(Text(document.lastLine()), "");
    EXPECT_EQ(Text(document.line(0)), "");
    EXPECT_EQ(document.end(), (Position{0, 0}));

    document.appendLine("");                     // an empty line is a line too
    document.appendLine("two\nlines\n");         // every break starts another, the last one an empty line
    const char* bad = "bad \xff byte \xe2\x82";  // not UTF-8: kept, the stray bytes marked
    document.appendLine(bad);
    document.appendLine("Gr\xc3\xbc\xc3\x9f"
                        "e \xe2\x82\xac");
    // The lone \xff gives one mark and the two bytes of the cut-off sequence one each, so the
    // decoded line has 13 units.
    const std::u16string marked = u"bad \ufffd byte \ufffd\ufffd";
    ASSERT_EQ(document.lineCount(), 6);
    const std::u16string euro = u"Gr\u00fc\u00df"
                                u"e \u20ac";
    EXPECT_EQ(Text(document.toPlainText()), u"\ntwo\nlines\n\n" + marked + u"\n" + euro);
    EXPECT_EQ(Text(document.line(1)), "two");
    EXPECT_EQ(Text(document.line(3)), "");
    EXPECT_EQ(Text(document.line(4)), marked);
    EXPECT_EQ(Text(document.line(-1)), "");
    EXPECT_EQ(Text(document.line(6)), "");
    EXPECT_EQ(Text(document.lastLine()), euro);
    // Columns count UTF-16 units of the decoded line.
    EXPECT_EQ(document.end(), (Position{5, static_cast<LogDocument::Index>(euro.size())}));
    EXPECT_EQ(document.endOf(4), (Position{4, static_cast<LogDocument::Index>(marked.size())}));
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
    EXPECT_EQ(LogDocument(kBoundaries).clamped({3, 3}), (Position{0, 0}));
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
        Text typed;
        Text edited;
    };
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
            LogCursor cursor(document);
            const Text original = document.toPlainText();
            Select(cursor, c.anchor, c.caret);
            std::optional<LogDocument::Change> change =
                c.edit == Type ? cursor.insertText(c.typed.units) : cursor.removeSelection();
            ASSERT_TRUE(change);
            ASSERT_EQ(Text(document.toPlainText()), c.edited);
            // A document without lines and one with a single empty line both read as "", but
            // appended lines follow a break only in the second. The text alone can't tell them
            // apart, so the caller passes in whether there were no lines.
            const auto withAppended = [&](const Text& text, bool empty) {
                if (!appendBetween)
                    return text;
                return empty ? Text("appended\nmore") : Text(text.units + u"\nappended\nmore");
            };
            if (appendBetween) {
                document.appendLine("appended");
                document.appendLine("more");
            }
            // Must be read before the undo changes the line count. Two of the lines are the
            // appended ones, so a count of 2, or 0 without them, means the edit left no lines.
            const bool editedEmpty = document.lineCount() == (appendBetween ? 2 : 0);

            const Position after = document.apply(*change);  // undo: where a caret lands
            EXPECT_EQ(Text(document.toPlainText()), withAppended(original, c.lines.empty()));
            EXPECT_EQ(after, change->to.line < document.lineCount() ? change->to : document.end());
            // The same object goes in again: the first apply() has to leave in it what leads back
            // to the edited text.
            document.apply(*change);  // redo
            EXPECT_EQ(Text(document.toPlainText()), withAppended(c.edited, editedEmpty));
            document.apply(*change);  // and undo again
            EXPECT_EQ(Text(document.toPlainText()), withAppended(original, c.lines.empty()));
            EXPECT_EQ(document.lineCount(), static_cast<LogDocument::Index>(c.lines.size() + (appendBetween ? 2 : 0)));
        }
    }
}

// Places in the whole text, as offsets in its UTF-16 units, in every block.
TEST(LogDocument, MapsOffsetsToPositionsAndBack)
{
    std::vector<std::string> lines = {"x" + kFace + "y", "",
                                      "Gr\xc3\xbc\xc3\x9f"
                                      "e"};
    for (int i = 0; i < 2 * static_cast<int>(LogLines::kBlockLines); ++i)
        lines.push_back(i % 7 ? "No item with appid " + std::to_string(i) : kAcute + " " + std::to_string(i));
    const LogDocument document = Document(lines);
    using Index = LogDocument::Index;
    const std::u16string all = document.toPlainText();
    const auto allSize = static_cast<Index>(all.size());
    ASSERT_EQ(document.characterCount(), allSize);
    EXPECT_EQ(document.positionAt(allSize + 5), document.end());
    EXPECT_EQ(document.positionAt(-3), (Position{0, 0}));
    EXPECT_EQ(document.offsetOf({document.lineCount() + 3, 0}), allSize);  // past the end: at it

    // Where line i starts in the whole text, adding up each line's units and one for its break: 0,
    // then 4 + 1 = 5, then 6, then 12.
    Index offset = 0;
    for (Index i = 0; i < document.lineCount(); ++i) {
        const std::u16string line = document.line(i);
        const auto size = static_cast<Index>(line.size());
        if (i < 4 || i % 997 == 0 || i + 1 == document.lineCount()) {
            for (Index column : {Index{0}, size / 2, size}) {
                const Position position = document.clamped({i, column});
                const Index at = offset + position.column;
                SCOPED_TRACE(::testing::PrintToString(position));
                EXPECT_EQ(document.offsetOf(position), at);
                EXPECT_EQ(document.positionAt(at), position);
            }
        }
        offset += size + 1;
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
    for (const auto& s : stretches) {
        SCOPED_TRACE(::testing::PrintToString(s.from) + " " + ::testing::PrintToString(s.to));
        const Index from = document.offsetOf(s.from);
        // Cut from the whole text by offsets: (0, 3) to (2, 2) is 3 to 8, the five units
        // "y\n\nGr". A stretch ending on line lineCount() runs to the end of the text, where
        // offsetOf() puts that place.
        const Text expected =
            all.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(document.offsetOf(s.to) - from));
        EXPECT_EQ(Text(document.text(s.from, s.to)), expected);
        // The copy holds separate lines, so they are joined before comparing, and Text decodes the
        // joined UTF-8.
        const LogLines copied = document.copy(s.from, s.to);
        std::string joined;
        copied.appendJoined(0, copied.size(), joined);
        EXPECT_EQ(Text(joined), expected);
    }
}

}  // namespace
