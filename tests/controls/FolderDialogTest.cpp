#include <gtest/gtest.h>

#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileSystemModel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "DirectoryEdit.h"
#include "FolderDialog.h"
#include "FolderDialogDriver.h"
#include "QtPrinters.h"
#include "SampleFolderTest.h"

namespace {

// In a folder holding a file and a sub-folder.
using FolderDialogTest = SampleFolderTest;

TEST_F(FolderDialogTest, OpensAtAFolderOrTheRoot)
{
    struct Case {
        QString start;
        QString shown;
    };
    const std::vector<Case> cases = {
        {Path("pics"), Path("pics")},
        {Path("pics") + "/", Path("pics")},
        {Path("no such folder"), QDir::rootPath()},
        {Path("a.txt"), QDir::rootPath()},
        {"", QDir::rootPath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toStdString());
        FolderDialog dialog(c.start);
        EXPECT_EQ(dialog.folder(), c.shown);
    }
}

TEST_F(FolderDialogTest, ShowsFoldersOnly)
{
    FolderDialog dialog(Root());
    auto* model = static_cast<QFileSystemModel*>(dialog.tree()->model());
    const QModelIndex here = model->index(Root());
    model->fetchMore(here);
    for (int attempt = 0; attempt < 100 && model->rowCount(here) < 1; ++attempt)
        QTest::qWait(20);
    QStringList names;
    for (int row = 0; row < model->rowCount(here); ++row)
        names << model->index(row, 0, here).data().toString();
    EXPECT_EQ(names, QStringList{"pics"});
    EXPECT_TRUE(dialog.isSizeGripEnabled());
}

TEST_F(FolderDialogTest, MakesANewFolderInTheSelectedOne)
{
    FolderDialog dialog(Path("pics"));
    dialog.newFolderButton()->click();
    EXPECT_TRUE(QFileInfo(Path("pics/New Folder")).isDir());
    EXPECT_EQ(dialog.folder(), Path("pics/New Folder"));

    ASSERT_TRUE(dialog.selectFolder(Path("pics")));
    dialog.newFolderButton()->click();
    EXPECT_EQ(dialog.folder(), Path("pics/New Folder (2)"));
    EXPECT_TRUE(QFileInfo(Path("pics/New Folder (2)")).isDir());
}

// A deep start folder among many siblings: the tree loads them after it
// opens, and the folder stays in view once they are in.
TEST_F(FolderDialogTest, KeepsTheStartFolderInViewWhileTheTreeLoads)
{
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(QDir(Root()).mkdir(QString("d%1").arg(i, 3, 10, QChar('0'))));
    ASSERT_TRUE(QDir(Root()).mkpath("d150/inner/deep"));
    const QString start = Path("d150/inner/deep");

    FolderDialog dialog(start);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTreeView* tree = dialog.tree();
    auto* model = static_cast<QFileSystemModel*>(tree->model());
    const QPersistentModelIndex d150 = model->index(Path("d150"));
    // Loaded and sorted: the start folder's branch is far down the list.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->rowCount(model->index(Root())) == 201 && d150.row() == 150; }, 10000));
    ASSERT_GT(tree->visualRect(model->index(Root())).height() * 150, tree->viewport()->height())
        << "the branch would be in view anyway";

    const QModelIndex shown = model->index(start);
    EXPECT_EQ(tree->currentIndex(), shown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->viewport()->rect().contains(tree->visualRect(shown)); }, 2000))
        << "the start folder is out of view";

    // Once the user scrolls, the view is the user's.
    tree->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    ASSERT_TRUE(QDir(Root()).mkdir("d149a"));  // the tree changes again
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(Root())) == 202; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(tree->verticalScrollBar()->value(), 0);
}

// The real dialog behind the field's button: OK puts the folder into the
// field, Cancel leaves it; an empty field opens it at the last folder chosen.
TEST_F(FolderDialogTest, FieldTakesOkAndKeepsItsTextOnCancel)
{
    DirectoryEdit edit;
    edit.setText(Path("pics"));
    QString shown;
    AnswerFolderDialog(true, &shown);
    edit.browse();
    EXPECT_EQ(shown, Path("pics"));
    EXPECT_EQ(edit.text(), QDir::toNativeSeparators(Path("pics")));

    edit.setText("");
    AnswerFolderDialog(false, &shown);
    edit.browse();
    EXPECT_EQ(shown, Path("pics"));  // the last folder chosen
    EXPECT_EQ(edit.text(), "");

    edit.setText(Path("no such folder"));
    AnswerFolderDialog(true, &shown);
    edit.browse();
    EXPECT_EQ(shown, QDir::rootPath());
    EXPECT_EQ(edit.text(), QDir::toNativeSeparators(QDir::rootPath()));
}

}  // namespace
