#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What Qt's accessibility asks for the main window: a frame named by its
// caption, as screen readers expect of an application's window (a plain
// widget reads as a "filler", which they pass by). Any other object: nullptr.
// TForm1 installs it.
QAccessibleInterface* CreateWindowAccessible(const QString& className, QObject* object);
