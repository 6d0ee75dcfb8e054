#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include "ChildProcess.h"
#include "DirectoryEdit.h"
#include "FolderDialogDriver.h"
#include "HttpClient.h"
#include "Main.h"
#include "QtPrinters.h"

namespace {

// Everything below folder, hidden entries included, as paths relative to it.
std::vector<std::string> EverythingUnder(const QString& folder)
{
    std::vector<std::string> found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.push_back(QDir(folder).relativeFilePath(it.next()).toStdString());
    return found;
}

// The program's life in short: the window opens, the folder dialog is
// accepted once and cancelled once, the window closes.
TEST(NothingKeptChild, BrowsesAndCloses)
{
    if (!InTestChild())
        GTEST_SKIP() << "runs only as the child of NothingKept.BrowsingAndClosingLeaveTheUserFoldersEmpty";
    QTemporaryDir folders;  // beside the home folder, not in it
    ASSERT_TRUE(folders.isValid());
    ASSERT_TRUE(QDir(folders.path()).mkdir("picked"));
    const QString picked = QDir::cleanPath(folders.filePath("picked"));

    TForm1 form(std::make_shared<orrindale::HttpClient>(orrindale::HttpClient::Endpoint{"127.0.0.1", 9}));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    form.JvDirectoryEdit1->setText(picked);
    QString shown;
    AnswerFolderDialog(true, &shown);
    form.JvDirectoryEdit1->browseAction()->trigger();
    EXPECT_EQ(shown, picked);
    EXPECT_EQ(form.JvDirectoryEdit1->text(), QDir::toNativeSeparators(picked));

    form.JvDirectoryEdit1->setText("");
    AnswerFolderDialog(false, &shown);
    form.JvDirectoryEdit1->browseAction()->trigger();
    EXPECT_EQ(shown, picked);
    EXPECT_EQ(form.JvDirectoryEdit1->text(), "");

    EXPECT_TRUE(form.close());
    QCoreApplication::processEvents();
    std::cout << "browsed and closed" << std::endl;
}

// Nothing outlives the program: with the home and configuration folders
// pointed at an empty folder, a life with the folder dialog leaves it empty.
TEST(NothingKept, BrowsingAndClosingLeaveTheUserFoldersEmpty)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.insert(variable, home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");

    const ChildRun run = RunTestInChild("NothingKeptChild.BrowsesAndCloses", environment);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    ASSERT_TRUE(run.output.contains("browsed and closed")) << run.output.toStdString();
    EXPECT_EQ(EverythingUnder(home.path()), std::vector<std::string>{});
}

}  // namespace
