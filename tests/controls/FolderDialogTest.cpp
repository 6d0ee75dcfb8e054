#include <gtest/gtest.h>

#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileSystemModel>
#include <QPushButton>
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
