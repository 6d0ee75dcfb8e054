/*
 * Checks the folder field as a user meets it: items and text dropped on it, text pasted or typed,
 * completion, and the button that asks for a folder. Input goes in as Qt events and key clicks,
 * and results are read back from the field's text and cursor. Tests that open the dialog use a
 * subclass that answers in its place. The field remembers the last folder chosen, so the order of
 * steps within those tests matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileSystemModel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "DirectoryEdit.h"
#include "QtPrinters.h"
#include "SampleFolderTest.h"

namespace {

// The folder field with the dialog replaced: it records where it was opened
// and answers as the test says (empty: Cancel).
class ScriptedDirectoryEdit : public DirectoryEdit {
public:
    QString answer;
    std::vector<QString> openedAt;

protected:
    // Answers at once where the real dialog would wait for a user, so browse() returns within the
    // test.
    QString askForFolder(const QString& start) override
    {
        openedAt.push_back(start);
        return answer;
    }
};

// In a folder holding a file and a sub-folder.
class DirectoryEditTest : public SampleFolderTest {
protected:
    // Drags mime over edit and drops it there, as a file manager would,
    // offering copy or move unless told otherwise. The action the field
    // chose, or IgnoreAction.
    static Qt::DropAction Drop(DirectoryEdit& edit, const QMimeData& mime,
                               Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
    {
        QDragEnterEvent enter(QPoint(2, 5), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &enter);
        QDragMoveEvent move(QPoint(2, 5), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &move);
        // A refusal at either step ends the drag here: no drop event is sent, and the caller gets
        // IgnoreAction.
        if (!enter.isAccepted() || !move.isAccepted())
            return Qt::IgnoreAction;
        QDropEvent drop(QPointF(2, 5), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    // The events keep only a pointer to mime, which lives on this frame; that is enough because
    // sendEvent delivers before it returns.
    static Qt::DropAction Drop(DirectoryEdit& edit, const QList<QUrl>& urls,
                               Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
    {
        QMimeData mime;
        mime.setUrls(urls);
        return Drop(edit, mime, offered);
    }
};

TEST_F(DirectoryEditTest, DropTakesTheFolderOfTheFirstItem)
{
    const QString folder = QDir::cleanPath(root.path());
    struct Case {
        const char* what;
        QList<QUrl> urls;
        QString expected;
    };
    // The root has its own case because it is the one path whose trailing separator must stay:
    // stripping it would leave an empty text.
    const std::vector<Case> cases = {
        {"a file", {QUrl::fromLocalFile(Path("a.txt"))}, folder},
        {"a folder", {QUrl::fromLocalFile(Path("pics"))}, Path("pics")},
        {"a folder with a trailing separator", {QUrl::fromLocalFile(Path("pics") + "/")}, Path("pics")},
        {"a file, then a folder", {QUrl::fromLocalFile(Path("a.txt")), QUrl::fromLocalFile(Path("pics"))}, folder},
        {"a folder, then a file",
         {QUrl::fromLocalFile(Path("pics")), QUrl::fromLocalFile(Path("a.txt"))},
         Path("pics")},
        {"the root", {QUrl::fromLocalFile("/")}, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectoryEdit edit;
        // Text already in the field shows that a drop replaces it rather than inserting at the
        // cursor.
        edit.setText("typed before");
        EXPECT_EQ(Drop(edit, c.urls), Qt::CopyAction);  // never a move: the file manager keeps its items
        EXPECT_EQ(edit.text(), c.expected);
    }
}

TEST_F(DirectoryEditTest, DropAnswersWithCopyOrLinkAndRefusesAMoveOnlyDrag)
{
    const QList<QUrl> urls = {QUrl::fromLocalFile(Path("a.txt"))};
    struct Case {
        const char* what;
        Qt::DropActions offered;
        Qt::DropAction answer;
    };
    // The answer must be an action the drag offers: copy when it is there, link when copy is not,
    // and nothing when only a move is left, since a move would let the source remove its items.
    const std::vector<Case> cases = {
        {"copy or move", Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {"link or move", Qt::LinkAction | Qt::MoveAction, Qt::LinkAction},
        {"move only", Qt::MoveAction, Qt::IgnoreAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectoryEdit edit;
        edit.setText("typed before");
        EXPECT_EQ(Drop(edit, urls, c.offered), c.answer);
        EXPECT_EQ(edit.text(), c.answer == Qt::IgnoreAction ? QString("typed before") : QDir::cleanPath(root.path()));
    }

    // Even a drop that comes without being let in first leaves the field alone.
    QMimeData mime;
    mime.setUrls(urls);
    DirectoryEdit edit;
    edit.setText("typed before");
    // Sent directly because Drop() would stop at the refused enter event and never reach the drop
    // handler.
    QDropEvent drop(QPointF(2, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(edit.text(), "typed before");
}

TEST_F(DirectoryEditTest, FolderOfADroppedFileThatIsGoneIsStillItsFolder)
{
    // gone.jpg does not exist, so its kind cannot be read from disk; a path that is no existing
    // folder counts as a file's, and its parent is the result.
    EXPECT_EQ(DirectoryEdit::folderOfDroppedItem(Path("gone.jpg")), QDir::cleanPath(root.path()));
}

TEST_F(DirectoryEditTest, PastedTextKeepsOnlyItsFirstLine)
{
    struct Case {
        const char* clipboard;
        const char* expected;
    };
    // A line feed and a carriage return with line feed both end the first line. When the clipboard
    // begins with a break, the first line is empty and nothing is inserted.
    const std::vector<Case> cases = {
        {"/data/pics", "ab/data/picscd"},
        {"/data/pics\n/other\n", "ab/data/picscd"},
        {"/data/pics\r\n/other", "ab/data/picscd"},
        {"\nsecond line", "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard);
        DirectoryEdit edit;
        edit.setText("abcd");
        // Splits the text into "ab" and "cd", so an insertion at the cursor can be told from one
        // at the end.
        edit.setCursorPosition(2);
        QGuiApplication::clipboard()->setText(c.clipboard);
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit.text(), c.expected);
        // With "/data/pics" inserted, "cd" starts at 2 + 10 = 12, where the cursor must be; with
        // nothing inserted both stay at 2.
        EXPECT_EQ(edit.text().indexOf("cd"), edit.cursorPosition());  // the cursor right after the insertion
    }
}

TEST_F(DirectoryEditTest, DroppedTextKeepsOnlyItsFirstLine)
{
    DirectoryEdit edit;
    QMimeData mime;
    mime.setText("/data/pics\n/other");
    EXPECT_NE(Drop(edit, mime), Qt::IgnoreAction);
    EXPECT_EQ(edit.text(), "/data/pics");
}

TEST_F(DirectoryEditTest, TypingIsFree)
{
    DirectoryEdit edit;
    QTest::keyClicks(&edit, "no such folder/ at all\\");
    EXPECT_EQ(edit.text(), "no such folder/ at all\\");
}

TEST_F(DirectoryEditTest, CompletesFoldersOnly)
{
    ASSERT_TRUE(QDir(root.path()).mkdir("alpha folder"));
    // Shares the prefix "alpha" with the folder, so only its kind can keep it out of the
    // completions.
    QFile file(root.filePath("alpha file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));

    DirectoryEdit edit;
    QCompleter* completer = edit.completer();
    ASSERT_NE(completer, nullptr);
    EXPECT_EQ(completer->model(), edit.completionModel());
    const QDir::Filters filter = edit.completionModel()->filter();
    EXPECT_TRUE(filter & QDir::Dirs);
    EXPECT_FALSE(filter & QDir::Files);

    // Pasted, so deeper than the model has read so far; the model reads
    // folders in the background.
    edit.show();
    edit.setFocus();
    QGuiApplication::clipboard()->setText(QDir::cleanPath(root.path()) + "/alpha");
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    // Waits at most 100 times 50 ms, 5 seconds, and stops at the first completion. qWait keeps the
    // event loop running, which the model needs to deliver what it has read.
    for (int attempt = 0; attempt < 100 && completer->completionCount() == 0; ++attempt)
        QTest::qWait(50);
    QStringList offered;
    // setCurrentRow returns false for a row past the last completion, which ends the loop.
    for (int row = 0; completer->setCurrentRow(row); ++row)
        offered << completer->currentCompletion();
    EXPECT_EQ(offered, QStringList{Path("alpha folder")});
}

TEST_F(DirectoryEditTest, DialogStartsAtTheNamedFolderTheLastChosenOrTheRoot)
{
    ScriptedDirectoryEdit edit;
    edit.setText("");
    EXPECT_EQ(edit.dialogStartFolder(), QDir::rootPath());  // empty, nothing chosen yet

    edit.setText(Path("pics"));
    EXPECT_EQ(edit.dialogStartFolder(), Path("pics"));
    edit.setText(Path("pics") + "/");
    EXPECT_EQ(edit.dialogStartFolder(), Path("pics"));
    edit.setText(Path("no such folder"));
    EXPECT_EQ(edit.dialogStartFolder(), QDir::rootPath());
    edit.setText(Path("a.txt"));  // a file is not a folder
    EXPECT_EQ(edit.dialogStartFolder(), QDir::rootPath());

    edit.answer = Path("pics");
    // Makes pics the last folder chosen. From here an empty field starts there, while a name that
    // does not exist still falls back to the root and not to the last choice.
    edit.browse();
    edit.setText("");
    EXPECT_EQ(edit.dialogStartFolder(), Path("pics"));  // empty: the last folder chosen
    edit.setText(QDir::cleanPath(root.path()));
    EXPECT_EQ(edit.dialogStartFolder(), QDir::cleanPath(root.path()));
    edit.setText(Path("no such folder"));
    EXPECT_EQ(edit.dialogStartFolder(), QDir::rootPath());
}

TEST_F(DirectoryEditTest, ButtonOpensTheDialogOkSetsTheFieldCancelLeavesIt)
{
    ScriptedDirectoryEdit edit;
    edit.setText(Path("pics"));
    edit.answer = QDir::cleanPath(root.path());
    edit.browseAction()->trigger();
    // Each opening adds one entry, so the size shows that the trigger opened the dialog exactly
    // once; the assertion also guards the index below.
    ASSERT_EQ(edit.openedAt.size(), 1u);
    EXPECT_EQ(edit.openedAt[0], Path("pics"));
    EXPECT_EQ(edit.text(), QDir::cleanPath(root.path()));

    edit.answer.clear();
    // Alt+Down is the keyboard's way to the same dialog. It opens at the folder the earlier OK put
    // into the field, and the empty answer leaves that text as it is.
    QTest::keyClick(&edit, Qt::Key_Down, Qt::AltModifier);
    ASSERT_EQ(edit.openedAt.size(), 2u);
    EXPECT_EQ(edit.openedAt[1], QDir::cleanPath(root.path()));
    EXPECT_EQ(edit.text(), QDir::cleanPath(root.path()));
}

}  // namespace
