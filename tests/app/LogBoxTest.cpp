/*
 * Pins down how the log widget takes lines in: appendLine only sets a line aside, and the text
 * changes when the event loop runs or flush() is called. The tests append, deliver by one of these
 * two ways, and then read the text, the cursor or the scroll bar. Each test builds its own box, so
 * no text carries over.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "LogBox.h"
#include "QtPrinters.h"

namespace {

QString LastLine(const LogBox& log)
{
    return log.document()->lastBlock().text();
}

TEST(LogBox, IsAWrappingEditableBoxWithAVerticalScrollBar)
{
    LogBox log;
    EXPECT_EQ(log.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(log.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_FALSE(log.isReadOnly());
    // Qt reads 0 as no limit, so old lines are not dropped.
    EXPECT_EQ(log.document()->maximumBlockCount(), 0);
}

TEST(LogBox, AppendsEachLineAtTheEnd)
{
    LogBox log;
    log.appendLine("");  // an empty line is a line too
    log.appendLine("Trying to download app 10 ...");
    log.appendLine("Successful");
    EXPECT_TRUE(log.toPlainText().isEmpty());  // not before the event loop has had a turn
    QCoreApplication::processEvents();
    EXPECT_EQ(log.toPlainText(), "\nTrying to download app 10 ...\nSuccessful");

    log.appendLine("");
    log.appendLine("Grüße");
    log.flush();
    EXPECT_EQ(log.toPlainText(), "\nTrying to download app 10 ...\nSuccessful\n\nGrüße");
    // Three lines with text and two empty ones, each a block of its own.
    EXPECT_EQ(log.document()->blockCount(), 5);
    QCoreApplication::processEvents();  // nothing more arrives
    EXPECT_EQ(log.document()->blockCount(), 5);
}

TEST(LogBox, LeavesTheUsersCursorAndSelectionAlone)
{
    LogBox log;
    log.appendLine("first");
    log.appendLine("second");
    log.flush();
    QTextCursor selection = log.textCursor();
    selection.setPosition(1);
    // In "first", positions 1 to 4 enclose "irs".
    selection.setPosition(4, QTextCursor::KeepAnchor);
    log.setTextCursor(selection);

    log.appendLine("third");
    log.flush();
    EXPECT_EQ(log.textCursor().selectedText(), "irs");
    EXPECT_EQ(LastLine(log), "third");
}

TEST(LogBox, FollowsTheEndOnlyWhenItWasShowingTheEnd)
{
    LogBox log;
    // The small size makes 200 lines overflow; with nothing to scroll, value and maximum would
    // both be 0 and their comparison would prove nothing.
    log.resize(377, 153);
    log.show();
    for (int i = 0; i < 200; ++i)
        log.appendLine(QString("line %1").arg(i));
    log.flush();
    QScrollBar* bar = log.verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(10);  // the user scrolls up to read
    log.appendLine("more");
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 10);

    bar->setValue(bar->maximum());
    log.appendLine("and more");
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
