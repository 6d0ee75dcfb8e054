#pragma once
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A fixture with a temporary folder holding a file (a.txt) and a sub-folder
// (pics), for the controls that pick or show folders.
class SampleFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkdir("pics"));
        QFile file(root.filePath("a.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString Path(const QString& name) const { return QDir::cleanPath(root.filePath(name)); }
    QString Root() const { return QDir::cleanPath(root.path()); }

    QTemporaryDir root;
};
