#pragma once
#include <QLineEdit>
#include <QString>

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFileSystemModel;

// A one-line folder field with a folder button at its right end.
//
// The text is free: nothing checks that it names a folder. While typing, the
// file system's folders are offered for completion. Text that gets in with line
// breaks (pasted, dropped) keeps only its first line. Files or folders dropped
// from a file manager set the field to the folder of the first one. The button
// (or Alt+Down) opens the folder dialog.
class DirectoryEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit DirectoryEdit(QWidget* parent = nullptr);

    // Opens the folder dialog at dialogStartFolder(); OK puts the chosen folder
    // into the field, Cancel leaves it.
    void browse();

    // The folder the field names when it exists; with an empty field, the last
    // folder chosen in the dialog when there is one; the root otherwise.
    QString dialogStartFolder() const;

    // What a dropped item stands for: a file's folder, or a folder itself,
    // without a trailing separator.
    static QString folderOfDroppedItem(const QString& path);

    QAction* browseAction() const { return browseAction_; }
    QFileSystemModel* completionModel() const { return folders_; }

protected:
    // Asks the user for a folder, starting at start; empty when cancelled.
    virtual QString askForFolder(const QString& start);

    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showFolder(const QString& folder);

    QAction* browseAction_;      // the folder button
    QFileSystemModel* folders_;  // what the completer offers: folders only
    QString lastChosen_;         // the dialog's last OK, empty before the first
};
