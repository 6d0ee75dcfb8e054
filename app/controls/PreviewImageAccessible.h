#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What Qt's accessibility asks for a PreviewImage: a graphic whose
// description tells the picture it shows (its size), or that it shows none.
// Any other object: nullptr. PreviewImage installs it.
QAccessibleInterface* CreatePreviewImageAccessible(const QString& className, QObject* object);
