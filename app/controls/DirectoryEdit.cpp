#include "DirectoryEdit.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAction>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyle>
#include <QUrl>
#include <QValidator>

#include "FolderDialog.h"
#include "FolderFieldRules.h"
#include "QtText.h"

namespace {

// Keeps the field on one line however text gets in (typed, pasted from either
// clipboard, dropped as text): of an insertion holding line breaks only its
// first line stays. QLineEdit validates after each insertion with the cursor
// right behind the inserted text, and the text around it never holds a line
// break, so the first break belongs to the insertion and the text from the
// cursor on is what followed it.
class FirstLineValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override
    {
        std::u16string text(ToU16View(input));
        std::ptrdiff_t cursor = pos;
        KeepFirstLineOfInsertion(text, cursor);
        if (text.size() != static_cast<std::size_t>(input.size())) {
            input = ToQString(text);
            pos = static_cast<int>(cursor);
        }
        return Acceptable;
    }
};

// The dropped items' local paths, in order, an empty one for an item that is
// not a local file.
std::vector<std::u16string> DroppedItems(const QMimeData* mime)
{
    std::vector<std::u16string> items;
    if (mime == nullptr || !mime->hasUrls())
        return items;
    for (const QUrl& url : mime->urls())
        items.emplace_back(url.isLocalFile() ? ToU16View(url.toLocalFile()) : std::u16string_view());
    return items;
}

// Dropping only reads the item's name: never answer a file manager with a move,
// which would invite it to delete what it dragged. A drag that offers nothing
// but a move is refused.
bool AcceptAsCopy(QDropEvent* event)
{
    if (event->possibleActions() & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    else if (event->possibleActions() & Qt::LinkAction)
        event->setDropAction(Qt::LinkAction);
    else {
        event->ignore();
        return false;
    }
    event->accept();
    return true;
}

}  // namespace

DirectoryEdit::DirectoryEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new FirstLineValidator(this));

    browseAction_ = addAction(style()->standardIcon(QStyle::SP_DirIcon), QLineEdit::TrailingPosition);
    // The button's name for screen readers, and its tool tip. The button
    // takes no focus, as the field's buttons do not: from the keyboard,
    // Alt+Down opens the dialog, which the field's description tells.
    browseAction_->setText(QStringLiteral("Browse for a folder"));
    browseAction_->setToolTip(browseAction_->text());
    setAccessibleDescription(QStringLiteral("Alt+Down browses for a folder"));
    connect(browseAction_, &QAction::triggered, this, &DirectoryEdit::browse);

    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders_->setRootPath(QString());
    setCompleter(new QCompleter(folders_, this));
    // The model reads a folder only once asked for it, and the completer asks
    // level by level as the text grows; a path pasted or typed past a level not
    // yet read would find nothing. Ask for the folder being typed in: the
    // completer offers its folders as soon as they have been read.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (QDir::isAbsolutePath(typed))
            folders_->index(QFileInfo(typed).path());
    });
}

void DirectoryEdit::browse()
{
    const QString chosen = askForFolder(dialogStartFolder());
    if (chosen.isEmpty())
        return;
    lastChosen_ = chosen;
    showFolder(QDir::toNativeSeparators(chosen));
}

void DirectoryEdit::showFolder(const QString& folder)
{
    // From its start, as the field shows the folder it starts with.
    setText(folder);
    setCursorPosition(0);
}

QString DirectoryEdit::dialogStartFolder() const
{
    const QString named = text().isEmpty() ? lastChosen_ : text();
    const QFileInfo folder(named);
    if (named.isEmpty() || !folder.isDir())
        return QDir::rootPath();
    return QDir::cleanPath(folder.absoluteFilePath());
}

QString DirectoryEdit::folderOfDroppedItem(const QString& path)
{
    return ToQString(FolderOfDroppedItem(ToU16View(path)));
}

QString DirectoryEdit::askForFolder(const QString& start)
{
    FolderDialog dialog(start, this);
    return dialog.exec() == QDialog::Accepted ? dialog.folder() : QString();
}

void DirectoryEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) {
        event->accept();
        browse();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DirectoryEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (!IsFolderDrop(DroppedItems(event->mimeData())))
        QLineEdit::dragEnterEvent(event);
    else
        AcceptAsCopy(event);
}

void DirectoryEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (!IsFolderDrop(DroppedItems(event->mimeData())))
        QLineEdit::dragMoveEvent(event);
    else
        AcceptAsCopy(event);
}

void DirectoryEdit::dropEvent(QDropEvent* event)
{
    const std::optional<std::u16string> folder = FolderOfDrop(DroppedItems(event->mimeData()));
    if (!folder) {
        QLineEdit::dropEvent(event);
        return;
    }
    if (AcceptAsCopy(event))
        showFolder(ToQString(*folder));
}
