#pragma once
#include <QApplication>
#include <QString>
#include <QTimer>

#include "FolderDialog.h"

// Answers the next folder dialog once it is open, OK or Cancel, as a user
// would, recording in *shown the folder it showed then. A dialog that never
// opens is given up after about two seconds; anything modal still open then
// is closed, so a test waiting on it does not hang.
inline void AnswerFolderDialog(bool ok, QString* shown, int attemptsLeft = 200)
{
    QTimer::singleShot(10, [=] {
        if (auto* dialog = qobject_cast<FolderDialog*>(QApplication::activeModalWidget())) {
            *shown = dialog->folder();
            if (ok)
                dialog->accept();
            else
                dialog->reject();
        } else if (attemptsLeft > 0) {
            AnswerFolderDialog(ok, shown, attemptsLeft - 1);
        } else if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
}
