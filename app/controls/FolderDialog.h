#pragma once
#include <QDialog>
#include <QPersistentModelIndex>
#include <QString>

class QFileSystemModel;
class QPushButton;
class QTimer;
class QTreeView;

// The folder picker of the folder field: the file system's folders as a tree,
// a button that makes a new folder in the selected one, OK and Cancel; it can
// be resized.
//
// It remembers nothing, neither between two openings nor between program
// starts. QFileDialog is not used because every QFileDialog, when destroyed,
// writes its history, last folder and layout to the user's QtProject.conf, and
// a platform's own dialog keeps lists of recent places of its own.
class FolderDialog : public QDialog {
    Q_OBJECT

public:
    // Opens at start (shown and selected) when it is a folder, at the root otherwise.
    explicit FolderDialog(const QString& start, QWidget* parent = nullptr);

    // The selected folder, empty when none is selected.
    QString folder() const;
    // Selects and shows path when it is a folder; false otherwise.
    bool selectFolder(const QString& path);

    QTreeView* tree() const { return tree_; }
    QPushButton* newFolderButton() const { return newFolder_; }

private:
    // Makes "New Folder" (or "New Folder (2)", ...) in the selected folder and
    // opens its name for editing; beeps when the folder cannot be made.
    void makeNewFolder();
    void selectionChanged();
    // The tree fills in as the folders load, which pushes the selected folder
    // down and out of view: it is shown again after each change, until the
    // user scrolls or selects another folder.
    void keepSelectionInView();

    QPersistentModelIndex kept_;  // the folder kept in view; invalid once the user takes over
    QTimer* keepInView_;          // runs the scroll after the model has sorted what it loaded

    QFileSystemModel* folders_;
    QTreeView* tree_;
    QPushButton* newFolder_;
    QPushButton* ok_;
};
