/*
 * Shows the folders of a QFileSystemModel in a tree; the tree's current entry is what folder()
 * reports and where a new folder is made. The model loads in the background, so kept_ remembers
 * the folder to hold in view, and changes in the model start a timer that scrolls back to it.
 * Scrolling by hand or moving to another folder clears kept_, which ends that. selectionChanged
 * also keeps OK and the new-folder button in step with whether a folder is current.
 */
#include "FolderDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

FolderDialog::FolderDialog(const QString& start, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Browse for Folder"));
    setSizeGripEnabled(true);

    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    // Writable, so a new folder can be named in place.
    folders_->setReadOnly(false);
    folders_->setRootPath(QString());

    tree_ = new QTreeView(this);
    tree_->setModel(folders_);
    tree_->setHeaderHidden(true);
    // Name only: size, kind and date say nothing about a folder to pick.
    for (int column = 1; column < folders_->columnCount(); ++column)
        tree_->hideColumn(column);
    // Names open for editing only through the edit() call in makeNewFolder, not by a click or a
    // key.
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, &FolderDialog::selectionChanged);

    keepInView_ = new QTimer(this);
    keepInView_->setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop. A burst of model changes
    // restarts the timer and ends in one scroll.
    keepInView_->setInterval(0);
    connect(keepInView_, &QTimer::timeout, this, [this] {
        if (kept_.isValid())
            tree_->scrollTo(kept_);
    });
    connect(folders_, &QFileSystemModel::directoryLoaded, this, &FolderDialog::keepSelectionInView);
    connect(folders_, &QAbstractItemModel::layoutChanged, this, &FolderDialog::keepSelectionInView);
    connect(folders_, &QAbstractItemModel::rowsInserted, this, &FolderDialog::keepSelectionInView);
    // Only the user's own scrolling triggers an action; scrollTo does not.
    for (QScrollBar* bar : {tree_->verticalScrollBar(), tree_->horizontalScrollBar()})
        connect(bar, &QScrollBar::actionTriggered, this, [this] { kept_ = QPersistentModelIndex(); });

    newFolder_ = new QPushButton(QStringLiteral("Make New Folder"), this);
    connect(newFolder_, &QPushButton::clicked, this, &FolderDialog::makeNewFolder);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->addButton(newFolder_, QDialogButtonBox::ActionRole);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QStringLiteral("Select a folder:"), this);
    // For screen readers: the tree's header is hidden and names nothing, and
    // a tree takes no name from the label that leads to it.
    prompt->setBuddy(tree_);
    tree_->setAccessibleName(QStringLiteral("Folders"));
    layout->addWidget(prompt);
    layout->addWidget(tree_);
    layout->addWidget(buttons);
    resize(320, 400);

    if (!selectFolder(start))
        selectFolder(QDir::rootPath());
    // Called by hand because no signal comes when neither folder could be selected; the buttons
    // would then stay enabled.
    selectionChanged();
}

QString FolderDialog::folder() const
{
    const QModelIndex current = tree_->currentIndex();
    return current.isValid() ? folders_->filePath(current) : QString();
}

bool FolderDialog::selectFolder(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    const QModelIndex index = folders_->index(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (!index.isValid())
        return false;
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
    // Set after setCurrentIndex, whose change signal runs selectionChanged and clears a kept_ that
    // differs from the new folder.
    kept_ = index;
    return true;
}

void FolderDialog::keepSelectionInView()
{
    if (kept_.isValid())
        keepInView_->start();
}

void FolderDialog::selectionChanged()
{
    if (kept_ != tree_->currentIndex())
        kept_ = QPersistentModelIndex();
    const bool selected = tree_->currentIndex().isValid();
    ok_->setEnabled(selected);
    newFolder_->setEnabled(selected);
}

void FolderDialog::makeNewFolder()
{
    const QModelIndex parent = tree_->currentIndex();
    if (!parent.isValid())
        return;
    const QDir where(folders_->filePath(parent));
    QString name = QStringLiteral("New Folder");
    // With "New Folder" and "New Folder (2)" already there, the loop ends at "New Folder (3)".
    for (int n = 2; where.exists(name); ++n)
        name = QStringLiteral("New Folder (%1)").arg(n);
    const QModelIndex made = folders_->mkdir(parent, name);
    if (!made.isValid()) {
        QApplication::beep();
        return;
    }
    // Making the new folder current also clears kept_ through selectionChanged, so folders that
    // load later do not scroll the tree while the name is being typed.
    tree_->setCurrentIndex(made);
    tree_->scrollTo(made);
    tree_->edit(made);
}
