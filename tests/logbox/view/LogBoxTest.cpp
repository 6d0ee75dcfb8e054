#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "LogBox.h"
#include "ShownLogBox.h"
#include "LogLines.h"
#include "QtPrinters.h"

// Shows a position as (line, column) in failure messages.
static void PrintTo(const LogBox::Position& position, std::ostream* out)
{
    *out << "(" << position.line << ", " << position.column << ")";
}

namespace {

using Position = LogBox::Position;

class LogBoxTest : public ShownLogBox {
protected:
    void Append(std::initializer_list<const char*> lines)
    {
        for (const char* line : lines)
            log.appendLine(std::string_view(line));
        log.flush();
    }

    void Select(Position anchor, Position cursor)
    {
        log.setCursorPosition(anchor);
        log.setCursorPosition(cursor, true);
    }

    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&log, key, modifiers); }

    // Where a click at point (viewport pixels) puts the cursor.
    Position ClickAt(QPoint point)
    {
        QTest::mouseClick(log.viewport(), Qt::LeftButton, Qt::NoModifier, point);
        return log.cursorPosition();
    }
};

TEST_F(LogBoxTest, IsAnEditableBoxWithAVerticalScrollBarThatStartsEmpty)
{
    EXPECT_EQ(log.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(log.verticalScrollBar()->isVisible());
    EXPECT_EQ(log.lineCount(), 0);
    EXPECT_EQ(log.toPlainText(), "");
    EXPECT_EQ(log.lastLine(), "");
    QTest::keyClicks(&log, "typed");  // editable
    EXPECT_EQ(log.toPlainText(), "typed");
}

TEST_F(LogBoxTest, AppendsEachLineAtTheEnd)
{
    log.appendLine(std::string_view(""));  // an empty line is a line too
    log.appendLine(std::string_view("Trying to download app 10 ..."));
    log.appendLine(QStringLiteral("Successful"));
    // The text is complete at once; the view catches up later.
    EXPECT_EQ(log.toPlainText(), "\nTrying to download app 10 ...\nSuccessful");
    EXPECT_EQ(log.lastLine(), "Successful");

    log.appendLine(QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                     "e \xe2\x82\xac"));
    log.appendLine(std::string_view("Gr\xc3\xbc\xc3\x9f"
                                    "e"));
    log.appendLine(std::string_view("two\nlines"));  // a break starts another line
    const char* bad = "bad \xff byte \xe2\x82";      // not UTF-8: kept, the stray bytes marked
    log.appendLine(std::string_view(bad));
    log.flush();
    const QString marked = QString::fromUtf8(bad);
    ASSERT_TRUE(marked.contains(QChar::ReplacementCharacter));
    const QString expected = QString::fromUtf8("\nTrying to download app 10 ...\nSuccessful\nGr\xc3\xbc\xc3\x9f"
                                               "e \xe2\x82\xac\nGr\xc3\xbc\xc3\x9f"
                                               "e\n"
                                               "two\nlines\n") +
                             marked;
    EXPECT_EQ(log.toPlainText(), expected);
    ASSERT_EQ(log.lineCount(), 8);
    EXPECT_EQ(log.line(0), "");
    EXPECT_EQ(log.line(4), QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                             "e"));
    EXPECT_EQ(log.line(8), "");  // past the end
    EXPECT_EQ(log.lastLine(), marked);
}

TEST_F(LogBoxTest, EditsWithTheKeyboardBetweenAppends)
{
    Append({"alpha", "beta"});
    log.setCursorPosition({1, 0});
    Key(Qt::Key_Backspace);  // joins beta onto alpha
    EXPECT_EQ(log.toPlainText(), "alphabeta");
    EXPECT_EQ(log.cursorPosition(), (Position{0, 5}));

    Append({"gamma"});  // lands after the joined line, the cursor stays put
    EXPECT_EQ(log.cursorPosition(), (Position{0, 5}));
    Key(Qt::Key_Return);  // splits it again
    QTest::keyClicks(&log, "X y");
    EXPECT_EQ(log.toPlainText(), "alpha\nX ybeta\ngamma");
    EXPECT_EQ(log.cursorPosition(), (Position{1, 3}));

    Key(Qt::Key_Delete);
    Key(Qt::Key_End);
    Key(Qt::Key_Delete);  // at a line's end: joins the next line
    EXPECT_EQ(log.toPlainText(), "alpha\nX yetagamma");
    Key(Qt::Key_Home);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(log.toPlainText(), "alphaX yetagamma");

    Append({"after"});
    EXPECT_EQ(log.toPlainText(), "alphaX yetagamma\nafter");
    EXPECT_EQ(log.lineCount(), 2);
}

TEST_F(LogBoxTest, DeletesCutsAndPastesAcrossManyLines)
{
    const int count = 3 * static_cast<int>(LogLines::kBlockLines);
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        expected << QStringLiteral("No item with appid %1").arg(i);
        log.appendLine(expected.back());
    }
    log.flush();
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Delete a selection from inside line 10 to inside a line two blocks on.
    const int last = count - 100;
    Select({10, 3}, {last, 8});
    Key(Qt::Key_Delete);
    expected[10] = expected[10].left(3) + expected[last].mid(8);
    expected.erase(expected.begin() + 11, expected.begin() + last + 1);
    ASSERT_EQ(log.lineCount(), expected.size());
    EXPECT_EQ(log.toPlainText(), expected.join('\n'));
    EXPECT_EQ(log.cursorPosition(), (Position{10, 3}));

    // Paste several lines, with Windows and old Mac line breaks, over a selection.
    clipboard->setText(QStringLiteral("one\r\ntwo\rthree"));
    Select({2, 5}, {4, 2});
    Key(Qt::Key_V, Qt::ControlModifier);
    const QString joined = expected[2].left(5) + "one";
    expected[2] = joined;
    expected[3] = "two";
    expected[4] = "three" + expected[4].mid(2);
    EXPECT_EQ(log.toPlainText(), expected.join('\n'));
    EXPECT_EQ(log.cursorPosition(), (Position{4, 5}));

    // Cut takes the selection to the clipboard; appends arrive after it all.
    Select({1, 0}, {3, 3});
    Key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), expected[1] + "\n" + expected[2] + "\ntwo");
    expected[1] = expected[3].mid(3);
    expected.erase(expected.begin() + 2, expected.begin() + 4);
    log.appendLine(std::string_view("Completed with 0 images downloaded"));
    expected << "Completed with 0 images downloaded";
    EXPECT_EQ(log.toPlainText(), expected.join('\n'));
}

TEST_F(LogBoxTest, EmptiedByHandTheNextAppendIsTheFirstLine)
{
    Append({"first", "second"});
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(log.lineCount(), 0);
    Append({"third"});
    EXPECT_EQ(log.toPlainText(), "third");
}

TEST_F(LogBoxTest, KeepsTheUsersSelectionWhileLinesArrive)
{
    Append({"first", "second"});
    // Select by dragging from inside "first" to inside "second".
    const Position start = ClickAt(QPoint(LogBox::kMargin + 1, LogBox::kMargin + 2));
    ASSERT_EQ(start, (Position{0, 0}));
    const int rowHeight = log.fontMetrics().lineSpacing();
    QTest::mousePress(log.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(LogBox::kMargin + 1, LogBox::kMargin + 2));
    QTest::mouseMove(log.viewport(), QPoint(300, LogBox::kMargin + rowHeight + 2));
    QTest::mouseRelease(log.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, LogBox::kMargin + rowHeight + 2));
    ASSERT_EQ(log.selectedText(), "first\nsecond");

    for (int i = 0; i < 10000; ++i)
        log.appendLine(std::string_view("No item with appid 123456"));
    QTest::qWait(2 * LogBox::kFrameInterval);
    EXPECT_EQ(log.selectedText(), "first\nsecond");
    EXPECT_EQ(log.anchorPosition(), (Position{0, 0}));
    EXPECT_EQ(log.cursorPosition(), (Position{1, 6}));

    // Shift+click extends from the cursor, a double click picks a word.
    log.setCursorPosition({0, 2});
    QTest::mouseClick(log.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(300, LogBox::kMargin + rowHeight + 2));
    EXPECT_EQ(log.selectedText(), "rst\nsecond");
    QTest::mouseDClick(log.viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(LogBox::kMargin + 3, LogBox::kMargin + rowHeight + 2));
    EXPECT_EQ(log.selectedText(), "second");
}

TEST_F(LogBoxTest, SelectAllAndCopyPutExactlyTheTextOnTheClipboard)
{
    for (int i = 0; i < 10000; ++i) {
        log.appendLine(std::string_view(i % 3 ? "No item with appid 4711" : ""));
        log.appendLine(QString::fromUtf8("Trying to download app \xe2\x82\xac ..."));
    }
    log.flush();
    QGuiApplication::clipboard()->setText("stale");
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), log.toPlainText());
    EXPECT_EQ(log.selectedText(), log.toPlainText());

    // Nothing selected: copy leaves the clipboard alone.
    Key(Qt::Key_Right);
    QGuiApplication::clipboard()->setText("kept");
    log.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(LogBoxTest, MovesTheCursorWithTheKeyboard)
{
    // Lines that share their starts, so that up and down land on the same column in any font.
    Append({"a long line", "a lo", "a long line too", "", "end"});
    struct Case {
        Position from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Position to;
        const char* selected;  // nullptr: nothing selected
    };
    const std::vector<Case> cases = {
        {{0, 0}, Qt::Key_Right, Qt::NoModifier, {0, 1}, nullptr},
        {{0, 11}, Qt::Key_Right, Qt::NoModifier, {1, 0}, nullptr},  // over the line break
        {{1, 0}, Qt::Key_Left, Qt::NoModifier, {0, 11}, nullptr},
        {{0, 0}, Qt::Key_Left, Qt::NoModifier, {0, 0}, nullptr},  // nowhere to go
        {{0, 9}, Qt::Key_Down, Qt::NoModifier, {1, 4}, nullptr},  // pulled into the short line
        {{1, 2}, Qt::Key_Up, Qt::NoModifier, {0, 2}, nullptr},
        {{1, 3}, Qt::Key_End, Qt::NoModifier, {1, 4}, nullptr},
        {{1, 3}, Qt::Key_Home, Qt::NoModifier, {1, 0}, nullptr},
        {{2, 3}, Qt::Key_Home, Qt::ControlModifier, {0, 0}, nullptr},
        {{0, 3}, Qt::Key_End, Qt::ControlModifier, {4, 3}, nullptr},
        {{0, 0}, Qt::Key_Right, Qt::ControlModifier, {0, 2}, nullptr},  // the next word
        {{0, 9}, Qt::Key_Right, Qt::ShiftModifier, {0, 10}, "n"},
        {{1, 1}, Qt::Key_Down, Qt::ShiftModifier, {2, 1}, " lo\na"},
        {{2, 0}, Qt::Key_Up, Qt::ShiftModifier, {1, 0}, "a lo\n"},
        {{2, 3}, Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier, {0, 0}, "a long line\na lo\na l"},
        {{3, 0}, Qt::Key_PageDown, Qt::NoModifier, {4, 3}, nullptr},  // a page on, no further than the end
        {{2, 4}, Qt::Key_PageUp, Qt::NoModifier, {0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.from) + " " +
                     QKeySequence(c.key | c.modifiers).toString().toStdString());
        log.setCursorPosition(c.from);
        Key(c.key, c.modifiers);
        EXPECT_EQ(log.cursorPosition(), c.to);
        EXPECT_EQ(log.selectedText(), c.selected ? QString(c.selected) : QString());
    }

    // Down then Down again keeps the column it started from.
    log.setCursorPosition({0, 9});
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(log.cursorPosition(), (Position{2, 9}));
    // Without Shift, Left and Right over a selection land at its start and its end.
    Select({2, 8}, {2, 2});
    Key(Qt::Key_Right);
    EXPECT_EQ(log.cursorPosition(), (Position{2, 8}));
    Select({2, 2}, {2, 8});
    Key(Qt::Key_Left);
    EXPECT_EQ(log.cursorPosition(), (Position{2, 2}));
    EXPECT_FALSE(log.hasSelection());
}

TEST_F(LogBoxTest, WrapsLongLinesAtTheWidthAndShowsTheLastLineWhole)
{
    for (int i = 0; i < 50; ++i)
        log.appendLine(std::string_view("No item with appid 4711"));
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("word%1 ").arg(i, 2, 10, QLatin1Char('0'));
    words += "end";
    const QString unbroken(400, u'x');  // longer than the width: broken anywhere

    for (const QString& last : {words, unbroken}) {
        SCOPED_TRACE(last.left(10).toStdString());
        log.appendLine(last);
        log.flush();
        QScrollBar* bar = log.verticalScrollBar();
        ASSERT_EQ(bar->value(), bar->maximum());
        const int width = log.viewport()->width();
        const int bottom = log.viewport()->height() - LogBox::kMargin - 2;

        // The bottom row belongs to the last line, and it is its last row:
        // the line's end is at the right of it, its start is in a row above.
        const qsizetype lastLine = log.lineCount() - 1;
        const Position bottomLeft = ClickAt(QPoint(LogBox::kMargin, bottom));
        EXPECT_EQ(bottomLeft.line, lastLine);
        EXPECT_GT(bottomLeft.column, 0);
        EXPECT_EQ(ClickAt(QPoint(width - 1, bottom)), (Position{lastLine, last.size()}));
        if (last == words) {  // a row that wrapped starts after a space: the words stay whole
            EXPECT_EQ(last.at(bottomLeft.column - 1), u' ');
        }
        // The rows of the other lines fill the view above it.
        EXPECT_LT(ClickAt(QPoint(LogBox::kMargin, LogBox::kMargin + 1)).line, lastLine);
    }
}

TEST_F(LogBoxTest, FollowsTheEndOnlyWhenItWasShowingTheEnd)
{
    for (int i = 0; i < 200; ++i)
        log.appendLine(QStringLiteral("line %1").arg(i));
    log.flush();
    QScrollBar* bar = log.verticalScrollBar();
    EXPECT_GT(bar->maximum(), 150);  // counts lines, less those of the last page
    EXPECT_LT(bar->maximum(), 200);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The view catches up on its own, one frame later.
    const int maximum = bar->maximum();
    log.appendLine(std::string_view("more"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == maximum + 1; }, 1000));
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(10);  // the user scrolls up to read
    log.appendLine(std::string_view("and more"));
    log.flush();
    EXPECT_EQ(bar->maximum(), maximum + 2);
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(ClickAt(QPoint(LogBox::kMargin, LogBox::kMargin + 1)).line, 10);  // the first line shown

    // Back at the end, the wheel scrolls lines; appends follow again.
    bar->setValue(bar->maximum());
    log.appendLine(std::string_view("still more"));
    log.flush();
    EXPECT_EQ(bar->value(), bar->maximum());
    QWheelEvent wheel(QPointF(10, 10), log.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(log.viewport(), &wheel);
    EXPECT_EQ(bar->value(), bar->maximum() - QApplication::wheelScrollLines());
}

TEST_F(LogBoxTest, TabMovesOnAndUndoSparesTheRunsLines)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new LogBox(&window);
    auto* next = new QLineEdit(&window);
    layout->addWidget(box);
    layout->addWidget(next);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->appendLine(std::string_view("Successful"));
    box->setFocus();
    box->setCursorPosition({0, 10});
    QTest::keyClicks(box, "!");
    QTest::keyClick(box, Qt::Key_Return);
    box->appendLine(std::string_view("Fail"));

    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);  // takes back the break, not the run's line
    EXPECT_EQ(box->toPlainText(), "Successful!\nFail");
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(box->toPlainText(), "Successful!\n\nFail");

    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(box->toPlainText(), "Successful!\n\nFail");
    QTest::keyClick(next, Qt::Key_Backtab);
    EXPECT_TRUE(box->hasFocus());
}

TEST_F(LogBoxTest, ContextMenuActsOnTheSelection)
{
    Append({"one", "two", "three"});
    std::unique_ptr<QMenu> menu = log.createContextMenu();
    for (const char* label : {"Cu&t", "&Copy", "Delete"}) {
        ASSERT_NE(MenuAction(*menu, label), nullptr) << label;
        EXPECT_FALSE(MenuAction(*menu, label)->isEnabled()) << label;  // nothing selected
    }
    ASSERT_NE(MenuAction(*menu, "Select All"), nullptr);
    MenuAction(*menu, "Select All")->trigger();
    EXPECT_EQ(log.selectedText(), "one\ntwo\nthree");

    Select({0, 1}, {2, 1});
    menu = log.createContextMenu();
    ASSERT_TRUE(MenuAction(*menu, "Delete")->isEnabled());
    MenuAction(*menu, "Delete")->trigger();
    EXPECT_EQ(log.toPlainText(), "ohree");

    QGuiApplication::clipboard()->setText("pasted\n");
    menu = log.createContextMenu();
    ASSERT_TRUE(MenuAction(*menu, "&Paste")->isEnabled());
    MenuAction(*menu, "&Paste")->trigger();
    EXPECT_EQ(log.toPlainText(), "opasted\nhree");
}

}  // namespace
