// The log's document on its own: no widget, no layout, no event loop.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "Documents.h"
#include "LogCursor.h"
#include "LogDocument.h"
#include "LogLines.h"
#include "QtPrinters.h"

namespace {

TEST(LogDocument, AppendsLinesAndReadsThemBack)
{
    LogDocument document;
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
    document.appendLine("Gr\xc3\xbc\xc3\x9f"
                        "e \xe2\x82\xac");
    const QString marked = QString::fromUtf8(bad);
    ASSERT_TRUE(marked.contains(QChar::ReplacementCharacter));
    ASSERT_EQ(document.lineCount(), 6);
    const QString euro = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                           "e \xe2\x82\xac");
    EXPECT_EQ(document.toPlainText(), "\ntwo\nlines\n\n" + marked + "\n" + euro);
    EXPECT_EQ(document.line(1), "two");
    EXPECT_EQ(document.line(3), "");
    EXPECT_EQ(document.line(4), marked);
    EXPECT_EQ(document.line(-1), "");
    EXPECT_EQ(document.line(6), "");
    EXPECT_EQ(document.lastLine(), euro);
    // Columns count UTF-16 units of the decoded line.
    EXPECT_EQ(document.end(), (Position{5, euro.size()}));
    EXPECT_EQ(document.endOf(4), (Position{4, marked.size()}));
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
            const QString original = document.toPlainText();
            Select(cursor, c.anchor, c.caret);
            std::optional<LogDocument::Change> change =
                c.edit == Type ? cursor.insertText(c.typed) : cursor.removeSelection();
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
            const bool editedEmpty = document.lineCount() == (appendBetween ? 2 : 0);

            const Position after = document.apply(*change);  // undo: where a caret lands
            EXPECT_EQ(document.toPlainText(), withAppended(original, c.lines.empty()));
            EXPECT_EQ(after, change->to.line < document.lineCount() ? change->to : document.end());
            document.apply(*change);  // redo
            EXPECT_EQ(document.toPlainText(), withAppended(c.edited, editedEmpty));
            document.apply(*change);  // and undo again
            EXPECT_EQ(document.toPlainText(), withAppended(original, c.lines.empty()));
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
    for (int i = 0; i < 2 * static_cast<int>(LogLines::kBlockLines); ++i)
        lines.push_back(i % 7 ? "No item with appid " + std::to_string(i) : kAcute + " " + std::to_string(i));
    const LogDocument document = Document(lines);
    const QString all = document.toPlainText();
    ASSERT_EQ(document.characterCount(), all.size());
    EXPECT_EQ(document.positionAt(all.size() + 5), document.end());
    EXPECT_EQ(document.positionAt(-3), (Position{0, 0}));
    EXPECT_EQ(document.offsetOf({document.lineCount() + 3, 0}), all.size());  // past the end: at it

    qsizetype offset = 0;
    for (qsizetype i = 0; i < document.lineCount(); ++i) {
        const QString line = document.line(i);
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
    for (const auto& s : stretches) {
        SCOPED_TRACE(::testing::PrintToString(s.from) + " " + ::testing::PrintToString(s.to));
        const qsizetype from = document.offsetOf(s.from);
        const QString expected = all.mid(from, document.offsetOf(s.to) - from);
        EXPECT_EQ(document.text(s.from, s.to), expected);
        const LogLines copied = document.copy(s.from, s.to);
        std::string joined;
        copied.appendJoined(0, copied.size(), joined);
        EXPECT_EQ(QString::fromStdString(joined), expected);
    }
}

}  // namespace
