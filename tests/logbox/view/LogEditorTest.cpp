// The log box's editing: undo and redo around the run's appends, the primary
// selection and the middle button, the menu's undo and redo.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>

#include "LogBox.h"
#include "ShownLogBox.h"
#include "QtPrinters.h"

namespace {

using Position = LogBox::Position;

class LogEditorTest : public ShownLogBox {
protected:
    // A line of the run, also kept in run, the run's lines in order.
    void Append(const std::string& line)
    {
        log.appendLine(std::string_view(line));
        run << QString::fromStdString(line);
        log.flush();
    }

    void Select(Position anchor, Position cursor)
    {
        log.setCursorPosition(anchor);
        log.setCursorPosition(cursor, true);
    }

    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&log, key, modifiers); }
    void Undo() { Key(Qt::Key_Z, Qt::ControlModifier); }
    void Redo() { Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    // A viewport point on line (one row each) at about column.
    QPoint PointAt(int line, int column)
    {
        const int row = log.fontMetrics().lineSpacing();
        return QPoint(LogBox::kMargin + log.fontMetrics().horizontalAdvance(QString(column, u'n')),
                      LogBox::kMargin + line * row + row / 2);
    }

    QStringList run;
};

// Every step of the user's, undone, takes back exactly that edit and no line
// of the run's, whatever the run appended meanwhile; redone, it comes back.
TEST_F(LogEditorTest, UndoesAndRedoesTheUsersEditsButNeverTheRunsLines)
{
    Append("Trying to download app 5 ...");
    Append("Successful");
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Step {
        const char* what;
        std::function<void()> edit;
    };
    const std::vector<Step> steps = {
        {"typing a word",
         [&] {
             log.setCursorPosition({1, 10});
             QTest::keyClicks(&log, " now");
         }},
        {"typing on elsewhere",
         [&] {
             log.setCursorPosition({0, 0});
             QTest::keyClicks(&log, ">");
         }},
        {"backspace three times",
         [&] {
             log.setCursorPosition({0, 9});
             Key(Qt::Key_Backspace);
             Key(Qt::Key_Backspace);
             Key(Qt::Key_Backspace);
         }},
        {"delete twice",
         [&] {
             log.setCursorPosition({0, 1});
             Key(Qt::Key_Delete);
             Key(Qt::Key_Delete);
         }},
        {"a break",
         [&] {
             log.setCursorPosition({1, 4});
             Key(Qt::Key_Return);
         }},
        {"cut across lines",
         [&] {
             Select({0, 3}, {2, 2});
             Key(Qt::Key_X, Qt::ControlModifier);
         }},
        {"paste lines",
         [&] {
             clipboard->setText("p1\np2");
             log.setCursorPosition({0, 1});
             Key(Qt::Key_V, Qt::ControlModifier);
         }},
        {"an input method's word",
         [&] {
             QInputMethodEvent commit;
             commit.setCommitString(QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac"));
             QApplication::sendEvent(&log, &commit);
         }},
        {"the last line's end",
         [&] {
             log.setCursorPosition({log.lineCount() - 1, 99});
             QTest::keyClicks(&log, "!");
         }},
    };

    // Each edit, then a line of the run's; each undone at once and redone.
    QStringList texts = {log.toPlainText()};  // before each step, the run's lines of then included
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        steps[i].edit();
        const QString edited = log.toPlainText();
        ASSERT_NE(edited, texts.back());
        Append("No item with appid " + std::to_string(10 + i));
        const QString withRun = edited + "\n" + run.back();
        ASSERT_EQ(log.toPlainText(), withRun);
        Undo();
        EXPECT_EQ(log.toPlainText(), texts.back() + "\n" + run.back());
        Redo();
        EXPECT_EQ(log.toPlainText(), withRun);
        texts << withRun;
    }

    // Undoing every step leaves the run's lines alone, in order; redoing all
    // gives the text as the user left it.
    const QString last = log.toPlainText();
    for (std::size_t i = steps.size(); i-- > 0;) {
        ASSERT_TRUE(log.editor().isUndoAvailable()) << steps[i].what;
        Undo();
    }
    EXPECT_FALSE(log.editor().isUndoAvailable());
    EXPECT_EQ(log.toPlainText(), run.join('\n'));
    for (std::size_t i = 0; i < steps.size(); ++i)
        Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(log.toPlainText(), last);
    EXPECT_FALSE(log.editor().isRedoAvailable());
    EXPECT_EQ(clipboard->text(), "p1\np2");  // undo leaves the clipboard alone

    // A new edit forgets what was undone.
    Undo();
    QTest::keyClicks(&log, "x");
    EXPECT_FALSE(log.editor().isRedoAvailable());
}

// Emptied by hand, the box takes the run's next line as its first; undone,
// the user's text comes back before it, as if it had never gone.
TEST_F(LogEditorTest, UndoesEmptyingAndTypingIntoNothingAroundAppends)
{
    Append("first");
    Append("second");
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_Delete);
    ASSERT_EQ(log.lineCount(), 0);
    Append("third");
    ASSERT_EQ(log.toPlainText(), "third");
    Undo();
    EXPECT_EQ(log.toPlainText(), "first\nsecond\nthird");
    Redo();
    EXPECT_EQ(log.toPlainText(), "third");

    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_Backspace);
    QTest::keyClicks(&log, "typed");
    Append("fourth");
    EXPECT_EQ(log.toPlainText(), "typed\nfourth");
    Undo();  // the typing
    EXPECT_EQ(log.toPlainText(), "fourth");
    Undo();  // the emptying
    EXPECT_EQ(log.toPlainText(), "third\nfourth");
}

TEST_F(LogEditorTest, MenuUndoesAndRedoes)
{
    Append("one");
    std::unique_ptr<QMenu> menu = log.createContextMenu();
    ASSERT_NE(MenuAction(*menu, "&Undo"), nullptr);
    ASSERT_NE(MenuAction(*menu, "&Redo"), nullptr);
    EXPECT_FALSE(MenuAction(*menu, "&Undo")->isEnabled());
    EXPECT_FALSE(MenuAction(*menu, "&Redo")->isEnabled());

    log.setCursorPosition({0, 3});
    QTest::keyClicks(&log, " two");
    Append("three");
    menu = log.createContextMenu();
    ASSERT_TRUE(MenuAction(*menu, "&Undo")->isEnabled());
    MenuAction(*menu, "&Undo")->trigger();
    EXPECT_EQ(log.toPlainText(), "one\nthree");
    menu = log.createContextMenu();
    EXPECT_FALSE(MenuAction(*menu, "&Undo")->isEnabled());
    ASSERT_TRUE(MenuAction(*menu, "&Redo")->isEnabled());
    MenuAction(*menu, "&Redo")->trigger();
    EXPECT_EQ(log.toPlainText(), "one two\nthree");
}

// Where the platform has a primary selection (X11, Wayland), selecting puts
// the text there and the middle button pastes it where it is released.
TEST_F(LogEditorTest, SelectingFillsThePrimarySelection)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        GTEST_SKIP() << "this platform has no primary selection; SelectionGoesWhereTheEditorIsTold checks the "
                        "editor's side on the ordinary clipboard";
    ASSERT_EQ(log.editor().selectionClipboard(), QClipboard::Selection);
    Append("first");
    Append("second");
    QTest::mouseDClick(log.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(1, 2));
    EXPECT_EQ(clipboard->text(QClipboard::Selection), "second");
    QTest::mouseClick(log.viewport(), Qt::MiddleButton, Qt::NoModifier, PointAt(0, 0));
    EXPECT_EQ(log.toPlainText(), "secondfirst\nsecond");
}

// The editor's side of the primary selection, on a clipboard every platform
// has: what the user selects goes there, as a selection is made, and the
// middle button pastes from there, one step to undo.
TEST_F(LogEditorTest, SelectionGoesWhereTheEditorIsTold)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_EQ(log.editor().selectionClipboard().has_value(), clipboard->supportsSelection());
    Append("first");
    Append("second line");
    Append("third");

    // Told nowhere, selecting leaves the clipboard alone and the middle button does nothing.
    log.editor().setSelectionClipboard(std::nullopt);
    clipboard->setText("kept");
    Key(Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(log.viewport(), Qt::MiddleButton, Qt::NoModifier, PointAt(0, 0));
    EXPECT_EQ(clipboard->text(), "kept");
    EXPECT_EQ(log.toPlainText(), "first\nsecond line\nthird");

    log.editor().setSelectionClipboard(QClipboard::Clipboard);
    struct Case {
        const char* what;
        std::function<void()> select;
    };
    const std::vector<Case> cases = {
        {"a drag",
         [&] {
             QTest::mousePress(log.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(0, 0));
             QTest::mouseMove(log.viewport(), PointAt(1, 3));
             QTest::mouseRelease(log.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(1, 3));
         }},
        {"a double click", [&] { QTest::mouseDClick(log.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(1, 8)); }},
        {"shift and a key",
         [&] {
             log.setCursorPosition({2, 0});
             Key(Qt::Key_End, Qt::ShiftModifier);
         }},
        {"select all", [&] { Key(Qt::Key_A, Qt::ControlModifier); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clipboard->setText("stale");
        c.select();
        ASSERT_TRUE(log.hasSelection());
        EXPECT_EQ(clipboard->text(), log.selectedText());
    }

    // A plain click selects nothing and leaves what was selected last; the
    // middle button pastes it where it is released, not at the caret.
    QTest::mouseDClick(log.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(1, 2));
    QTest::mouseClick(log.viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(2, 5));
    EXPECT_EQ(clipboard->text(), "second");
    QTest::mouseClick(log.viewport(), Qt::MiddleButton, Qt::NoModifier, PointAt(0, 0));
    EXPECT_EQ(log.toPlainText(), "secondfirst\nsecond line\nthird");
    EXPECT_EQ(log.cursorPosition(), (Position{0, 6}));
    Undo();
    EXPECT_EQ(log.toPlainText(), "first\nsecond line\nthird");
}

}  // namespace
