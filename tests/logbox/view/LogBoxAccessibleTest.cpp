// The log box as a screen reader sees it: Qt's accessibility interfaces, and
// the events the box sends them, caught on their way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "LogBox.h"
#include "QtPrinters.h"

namespace {

using Position = LogBox::Position;

// An event as it was sent: its kind and what it carried.
struct Told {
    QAccessible::Event type = QAccessible::InvalidEvent;
    int position = -1;  // of a change, or the caret
    QString removed;
    QString inserted;
    int selectionStart = -1;
    int selectionEnd = -1;
};

Told Copy(QAccessibleEvent& event)
{
    Told told;
    told.type = event.type();
    switch (event.type()) {
    case QAccessible::TextInserted: {
        auto& e = static_cast<QAccessibleTextInsertEvent&>(event);
        told.position = e.changePosition();
        told.inserted = e.textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        auto& e = static_cast<QAccessibleTextRemoveEvent&>(event);
        told.position = e.changePosition();
        told.removed = e.textRemoved();
        break;
    }
    case QAccessible::TextUpdated: {
        auto& e = static_cast<QAccessibleTextUpdateEvent&>(event);
        told.position = e.changePosition();
        told.removed = e.textRemoved();
        told.inserted = e.textInserted();
        break;
    }
    case QAccessible::TextSelectionChanged: {
        auto& e = static_cast<QAccessibleTextSelectionEvent&>(event);
        told.selectionStart = e.selectionStart();
        told.selectionEnd = e.selectionEnd();
        told.position = e.cursorPosition();
        break;
    }
    case QAccessible::TextCaretMoved:
        told.position = static_cast<QAccessibleTextCursorEvent&>(event).cursorPosition();
        break;
    default: break;
    }
    return told;
}

// The log box shown and focused, holding a few of a run's lines and one that
// wraps; its interfaces as Qt's accessibility gives them out.
class LogBoxAccessibleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.resize(377, 153);
        log.setAccessibleName("Log");
        log.show();
        // Asked of the platform: on an X server without a window manager
        // nobody else gives a new window the focus.
        log.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&log));
        log.setFocus();
        for (const char* line : {"No item with appid 10", "Trying to download app 15 ...", "Successful"})
            log.appendLine(std::string_view(line));
        for (int i = 0; i < 40; ++i)
            wrapping += QStringLiteral("word%1 ").arg(i);
        log.appendLine(wrapping);
        log.flush();
        accessible = QAccessible::queryAccessibleInterface(&log);
        ASSERT_NE(accessible, nullptr);
        text = accessible->textInterface();
        ASSERT_NE(text, nullptr);
    }

    void TearDown() override
    {
        QAccessible::installUpdateHandler(nullptr);
        catching = nullptr;
    }

    // Catches the box's text events from now on, through Qt's own hook, the
    // one its bridge to screen readers stands behind. Qt hands events on only
    // while its accessibility is on, which takes an accessibility bus
    // (run_with_accessibility_bus.sh); without one these tests skip.
    void Listen()
    {
        if (qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
            GTEST_SKIP() << "no accessibility bus; LogBoxAccessibility.Events runs these on one of their own";
        // Qt turns it on once its bridge has found the bus, a few replies later.
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000))
            << "Qt's accessibility did not come on";
        // The fixture's lines, told once the bridge was on, are let go first.
        QTest::qWait(2 * LogAnnouncer::kAppendInterval);
        catching = this;
        QAccessible::installUpdateHandler(&Catch);
    }

    static void Catch(QAccessibleEvent* event)
    {
        static const QAccessible::Event kText[] = {QAccessible::TextInserted, QAccessible::TextRemoved,
                                                   QAccessible::TextUpdated, QAccessible::TextSelectionChanged,
                                                   QAccessible::TextCaretMoved};
        if (catching && event->object() == &catching->log && std::ranges::count(kText, event->type()) > 0)
            catching->told.push_back(Copy(*event));
    }
    static inline LogBoxAccessibleTest* catching = nullptr;  // the test whose box is listened to

    int Offset(Position position) { return static_cast<int>(log.document().offsetOf(position)); }

    LogBox log;
    QString wrapping;
    QAccessibleInterface* accessible = nullptr;
    QAccessibleTextInterface* text = nullptr;
    std::vector<Told> told;
};

TEST_F(LogBoxAccessibleTest, IsAnEditableMultiLineTextHoldingTheLog)
{
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    const QAccessible::State state = accessible->state();
    EXPECT_TRUE(state.editable);
    EXPECT_TRUE(state.multiLine);
    EXPECT_TRUE(state.focusable);
    EXPECT_TRUE(state.focused);
    EXPECT_FALSE(state.readOnly);
    EXPECT_NE(accessible->editableTextInterface(), nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Log");

    const QString all = log.toPlainText();
    EXPECT_EQ(text->characterCount(), all.size());
    EXPECT_EQ(text->text(0, text->characterCount()), all);
    EXPECT_EQ(accessible->text(QAccessible::Value), all);
    EXPECT_EQ(text->text(3, 30), all.mid(3, 27));
}

// What a screen reader reads at, before and after a place, by character,
// word, row on screen, line and all.
TEST_F(LogBoxAccessibleTest, ReadsTheUnitsAroundAnOffset)
{
    const int count = text->characterCount();
    const int successful = Offset({2, 0});
    enum Which { At, Before, After };
    struct Case {
        int offset;
        QAccessible::TextBoundaryType type;
        Which which;
        QString expected;
        int start;
    };
    const std::vector<Case> cases = {
        {0, QAccessible::CharBoundary, At, "N", 0},
        {0, QAccessible::CharBoundary, After, "o", 1},
        {0, QAccessible::CharBoundary, Before, "", -1},  // nothing before the start
        {21, QAccessible::CharBoundary, At, "\n", 21},   // a line's break is a character
        {22, QAccessible::CharBoundary, Before, "\n", 21},
        {count, QAccessible::CharBoundary, At, "", count},  // the end holds none
        {count, QAccessible::CharBoundary, Before, " ", count - 1},
        {4, QAccessible::WordBoundary, At, "item", 3},
        {3, QAccessible::WordBoundary, At, "item", 3},
        {4, QAccessible::WordBoundary, Before, " ", 2},
        {4, QAccessible::WordBoundary, After, " ", 7},
        {successful + 3, QAccessible::ParagraphBoundary, At, "Successful\n", successful},
        {successful + 3, QAccessible::ParagraphBoundary, Before, "Trying to download app 15 ...\n", 22},
        {successful - 1, QAccessible::ParagraphBoundary, At, "Trying to download app 15 ...\n", 22},  // its break
        {5, QAccessible::ParagraphBoundary, After, "Trying to download app 15 ...\n", 22},
        {successful + 3, QAccessible::LineBoundary, At, "Successful\n", successful},  // a row that is a whole line
        {successful, QAccessible::ParagraphBoundary, After, wrapping, successful + 11},
        {count, QAccessible::ParagraphBoundary, After, "", -1},
        {7, QAccessible::NoBoundary, At, log.toPlainText(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", boundary " + std::to_string(c.type) + ", which " +
                     std::to_string(c.which));
        int start = -5;
        int end = -5;
        const QString got = c.which == At       ? text->textAtOffset(c.offset, c.type, &start, &end)
                            : c.which == Before ? text->textBeforeOffset(c.offset, c.type, &start, &end)
                                                : text->textAfterOffset(c.offset, c.type, &start, &end);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.start < 0 ? -1 : c.start + c.expected.size());
    }

    // The wrapping line read row after row: rows narrower than the line,
    // broken between words, that together make the line.
    const int first = Offset({3, 0});
    QStringList rows;
    int start = 0;
    int end = 0;
    rows << text->textAtOffset(first, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(start, first);
    while (end < count) {
        rows << text->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
        ASSERT_GT(rows.size(), 0);
        ASSERT_LT(rows.size(), 40);
    }
    EXPECT_GT(rows.size(), 2);
    EXPECT_EQ(rows.join(""), wrapping);
    for (const QString& row : rows.mid(0, rows.size() - 1))
        EXPECT_TRUE(row.endsWith(' ')) << row.toStdString();
    // Before the second row: the first.
    EXPECT_EQ(text->textBeforeOffset(first + rows[0].size(), QAccessible::LineBoundary, &start, &end), rows[0]);

    // -2 names the caret, -1 the end.
    log.setCursorPosition({1, 7});
    EXPECT_EQ(text->textAtOffset(-2, QAccessible::WordBoundary, &start, &end), "to");
    EXPECT_EQ(text->textBeforeOffset(-1, QAccessible::CharBoundary, &start, &end), " ");
}

TEST_F(LogBoxAccessibleTest, MovesTheCaretAndSelectsThroughTheInterface)
{
    text->setCursorPosition(Offset({1, 6}));
    EXPECT_EQ(log.cursorPosition(), (Position{1, 6}));
    QTest::keyClick(&log, Qt::Key_Right);
    EXPECT_EQ(text->cursorPosition(), Offset({1, 7}));

    EXPECT_EQ(text->selectionCount(), 0);
    text->setSelection(0, 3, 30);
    EXPECT_EQ(log.selectedText(), log.toPlainText().mid(3, 27));
    EXPECT_EQ(text->selectionCount(), 1);
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 30);
    EXPECT_EQ(text->cursorPosition(), 30);
    text->removeSelection(0);
    EXPECT_FALSE(log.hasSelection());
    text->addSelection(40, 35);  // backwards: the caret at its start
    EXPECT_EQ(log.selectedText(), log.toPlainText().mid(35, 5));
    EXPECT_EQ(text->cursorPosition(), 35);

    // Where a character is drawn, and which one is drawn at a point.
    const QRect rect = text->characterRect(Offset({1, 3}));
    ASSERT_FALSE(rect.isEmpty());
    EXPECT_EQ(text->offsetAtPoint(rect.center()), Offset({1, 3}));
    EXPECT_EQ(text->offsetAtPoint(log.viewport()->mapToGlobal(QPoint(-20, -20))), -1);
}

// A point gives the character drawn under it, in its left half as in its
// right (not the caret place nearest to it), a line's break included; a point
// on no character gives -1.
TEST_F(LogBoxAccessibleTest, GivesTheCharacterUnderAPoint)
{
    int probes = 0;
    for (qsizetype line = 0; line < 3; ++line) {
        for (qsizetype column = 0; column <= log.line(line).size(); ++column) {
            const QRectF cell = log.characterRect({line, column});
            ASSERT_FALSE(cell.isNull());
            const int y = static_cast<int>(cell.center().y());
            for (int x = static_cast<int>(cell.left()) + 1; x < cell.right(); ++x) {
                SCOPED_TRACE("line " + std::to_string(line) + ", column " + std::to_string(column) + ", x " +
                             std::to_string(x));
                EXPECT_EQ(text->offsetAtPoint(log.viewport()->mapToGlobal(QPoint(x, y))), Offset({line, column}));
                ++probes;
            }
        }
    }
    EXPECT_GT(probes, 100);

    const QRectF breakCell = log.characterRect({0, log.line(0).size()});
    const QRectF end = log.characterRect(log.document().end());
    ASSERT_FALSE(end.isNull());
    const std::vector<QPoint> outside = {
        QPoint(1, static_cast<int>(breakCell.center().y())),                                         // the margin
        QPoint(static_cast<int>(breakCell.right()) + 20, static_cast<int>(breakCell.center().y())),  // beyond a line
        end.center().toPoint(),  // the end of the text holds no character
    };
    for (const QPoint& point : outside)
        EXPECT_EQ(text->offsetAtPoint(log.viewport()->mapToGlobal(point)), -1) << point.x() << ", " << point.y();
}

TEST_F(LogBoxAccessibleTest, EditsAsTheUserWouldAndUndoes)
{
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    const QString before = log.toPlainText();
    editable->insertText(3, "new ");
    editable->deleteText(0, 3);
    editable->replaceText(Offset({1, 0}), Offset({1, 6}), "Going");
    EXPECT_TRUE(log.toPlainText().startsWith("new item with appid 10\nGoing to download"));
    for (int i = 0; i < 3; ++i)
        log.undo();
    EXPECT_EQ(log.toPlainText(), before);
}

// The run's lines are told in one event for all that came since the last,
// however many catch-ups of the view they took; the user's edits and moves
// are told as they happen, after the lines appended before them.
TEST_F(LogBoxAccessibleTest, TellsOfAppendedLinesTogetherAndOfTheUsersActions)
{
    Listen();
    if (IsSkipped() || HasFatalFailure())
        return;
    const int before = text->characterCount();
    for (int batch = 0; batch < 3; ++batch) {
        for (int i = 0; i < 200; ++i)
            log.appendLine(QStringLiteral("No item with appid %1").arg(100 + batch * 200 + i));
        log.flush();  // a catch-up of the view, as a frame of a run
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 5 * LogAnnouncer::kAppendInterval));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].type, QAccessible::TextInserted);
    EXPECT_EQ(told[0].position, before);
    EXPECT_EQ(told[0].inserted, "\n" + log.toPlainText().mid(before + 1));
    EXPECT_EQ(told[0].inserted.count(u'\n'), 600);
    QTest::qWait(2 * LogAnnouncer::kAppendInterval);
    EXPECT_EQ(told.size(), 1u);  // nothing more came

    // Lines appended, then the user types before the next event: the lines
    // are told first, where they were, then the typing.
    told.clear();
    log.appendLine(std::string_view("Completed with 0 images downloaded"));
    log.flush();
    const int end = text->characterCount();
    log.setCursorPosition({0, 2});
    told.clear();  // the caret's move, which told the line first
    log.appendLine(std::string_view("more"));
    log.flush();
    QTest::keyClicks(&log, "!");
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].type, QAccessible::TextInserted);
    EXPECT_EQ(told[0].position, end);
    EXPECT_EQ(told[0].inserted, "\nmore");
    EXPECT_EQ(told[1].type, QAccessible::TextInserted);
    EXPECT_EQ(told[1].position, 2);
    EXPECT_EQ(told[1].inserted, "!");
    EXPECT_EQ(told[2].type, QAccessible::TextCaretMoved);
    EXPECT_EQ(told[2].position, 3);

    // Removing, replacing, selecting.
    told.clear();
    QTest::keyClick(&log, Qt::Key_Backspace);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].type, QAccessible::TextRemoved);
    EXPECT_EQ(told[0].position, 2);
    EXPECT_EQ(told[0].removed, "!");
    told.clear();
    QTest::keyClick(&log, Qt::Key_End, Qt::ShiftModifier);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].type, QAccessible::TextSelectionChanged);
    EXPECT_EQ(told[0].selectionStart, 2);
    EXPECT_EQ(told[0].selectionEnd, 21);
    EXPECT_EQ(told[0].position, 21);
    EXPECT_EQ(told[1].type, QAccessible::TextCaretMoved);  // the caret moved too
    EXPECT_EQ(told[1].position, 21);
    told.clear();
    QTest::keyClicks(&log, "X");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].type, QAccessible::TextUpdated);
    EXPECT_EQ(told[0].removed, " item with appid 10");
    EXPECT_EQ(told[0].inserted, "X");
    told.clear();
    log.undo();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].type, QAccessible::TextUpdated);
    EXPECT_EQ(told[0].removed, "X");
    EXPECT_EQ(told[0].inserted, " item with appid 10");

    // Emptied, the box tells all its text gone, without a break after it.
    told.clear();
    log.selectAll();
    const QString all = log.toPlainText();
    QTest::keyClick(&log, Qt::Key_Delete);
    const auto removed = std::ranges::find(told, QAccessible::TextRemoved, &Told::type);
    ASSERT_NE(removed, told.end());
    EXPECT_EQ(removed->type, QAccessible::TextRemoved);
    EXPECT_EQ(removed->removed, all);
}

// A burst of the run's lines is told in one event, however many lines it
// holds; a screen reader that listens is told of nothing else meanwhile.
TEST_F(LogBoxAccessibleTest, TellsABurstOfLinesInOneEvent)
{
    Listen();
    if (IsSkipped() || HasFatalFailure())
        return;
    const int before = text->characterCount();
    for (int i = 0; i < 5000; ++i)
        log.appendLine(std::string_view("No item with appid 123456"));
    log.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 5 * LogAnnouncer::kAppendInterval));
    QTest::qWait(2 * LogAnnouncer::kAppendInterval);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].position, before);
    EXPECT_EQ(told[0].inserted.count(u'\n'), 5000);

    log.appendLine(std::string_view("late"));
    log.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() > 1; }, 5 * LogAnnouncer::kAppendInterval));
    EXPECT_EQ(told[1].inserted, "\nlate");
}

// Every move of the caret is told as a move, with or without a selection:
// a screen reader reads the character the caret lands on by it. A selection
// made, changed or given up is told as well, before the move.
TEST_F(LogBoxAccessibleTest, TellsEveryMoveOfTheCaret)
{
    Listen();
    if (IsSkipped() || HasFatalFailure())
        return;
    log.setCursorPosition({0, 2});
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int caret;
        int selectionStart;  // of the selection told, -1: none told
        int selectionEnd;
    };
    const std::vector<Case> cases = {
        {Qt::Key_Right, Qt::ShiftModifier, 3, 2, 3},
        {Qt::Key_Right, Qt::ShiftModifier, 4, 2, 4},
        {Qt::Key_Left, Qt::NoModifier, 2, 2, 2},  // collapses the selection to its start: none left
        {Qt::Key_Right, Qt::NoModifier, 3, -1, -1},
        {Qt::Key_Left, Qt::ShiftModifier, 2, 2, 3},
        {Qt::Key_End, Qt::ShiftModifier, 21, 3, 21},
        {Qt::Key_Right, Qt::NoModifier, 21, 21, 21},  // collapses it to its end
        {Qt::Key_Right, Qt::NoModifier, 22, -1, -1},  // over the line's break
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString() + " to " + std::to_string(c.caret));
        told.clear();
        QTest::keyClick(&log, c.key, c.modifiers);
        ASSERT_EQ(text->cursorPosition(), c.caret);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back().type, QAccessible::TextCaretMoved);
        EXPECT_EQ(told.back().position, c.caret);
        EXPECT_EQ(std::ranges::count(told, QAccessible::TextCaretMoved, &Told::type), 1);
        const auto selection = std::ranges::find(told, QAccessible::TextSelectionChanged, &Told::type);
        if (c.selectionStart < 0) {
            EXPECT_EQ(selection, told.end());
            EXPECT_EQ(told.size(), 1u);
        } else {
            ASSERT_NE(selection, told.end());
            EXPECT_EQ(selection->selectionStart, c.selectionStart);
            EXPECT_EQ(selection->selectionEnd, c.selectionEnd);
            EXPECT_EQ(selection->position, c.caret);
            EXPECT_EQ(told.size(), 2u);
        }
    }
}

// A selection a screen reader sets is one move, as the user's own: one round
// of news (the selection, then the caret where it ends), and the selected
// text in the primary selection.
TEST_F(LogBoxAccessibleTest, SetsASelectionInOneMoveThatReachesThePrimarySelection)
{
    Listen();
    if (IsSkipped() || HasFatalFailure())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection()) << "an X server has a primary selection";
    log.setCursorPosition({0, 2});
    struct Case {
        const char* name;
        int start;
        int end;
        int from;  // the selection told
        int to;
    };
    const std::vector<Case> cases = {
        {"forwards", 3, 30, 3, 30},
        {"backwards: the caret at its start", 40, 35, 35, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        text->setSelection(0, c.start, c.end);
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[0].type, QAccessible::TextSelectionChanged);
        EXPECT_EQ(told[0].selectionStart, c.from);
        EXPECT_EQ(told[0].selectionEnd, c.to);
        EXPECT_EQ(told[0].position, c.end);
        EXPECT_EQ(told[1].type, QAccessible::TextCaretMoved);
        EXPECT_EQ(told[1].position, c.end);
        EXPECT_EQ(clipboard->text(QClipboard::Selection), log.toPlainText().mid(c.from, c.to - c.from));
    }
}

// An edit a screen reader makes is one edit, as the user's typing over a
// selection: the news of the text first, then the caret once, where the new
// text ends.
TEST_F(LogBoxAccessibleTest, EditsThroughTheInterfaceTellOfTheTextThenOfTheCaretOnce)
{
    Listen();
    if (IsSkipped() || HasFatalFailure())
        return;
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    log.setCursorPosition({0, 2});
    told.clear();
    editable->replaceText(3, 8, "xyz");
    ASSERT_GE(told.size(), 2u);
    EXPECT_NE(told.front().type, QAccessible::TextCaretMoved) << "the caret moved before the text changed";
    EXPECT_EQ(
        std::count_if(told.begin(), told.end(), [](const auto& t) { return t.type == QAccessible::TextCaretMoved; }),
        1);
    EXPECT_EQ(told.back().type, QAccessible::TextCaretMoved);
    EXPECT_EQ(told.back().position, 6);
}

}  // namespace
