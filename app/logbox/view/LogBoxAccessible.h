#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What Qt's accessibility asks for a LogBox: an editable multi-line text
// whose text, caret, selection, rows, lines and words a screen reader reads,
// and edits as the user would (undone by undo). Any other object: nullptr.
// LogBox installs it.
QAccessibleInterface* CreateLogBoxAccessible(const QString& className, QObject* object);
