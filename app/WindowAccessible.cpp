#include "WindowAccessible.h"

#include <QAccessibleWidget>

#include "Main.h"

QAccessibleInterface* CreateWindowAccessible(const QString& className, QObject* object)
{
    auto* form = qobject_cast<TForm1*>(object);
    if (!form || className != QLatin1String(TForm1::staticMetaObject.className()))
        return nullptr;
    // Qt's accessibility keeps the interface and deletes it with the window.
    return new QAccessibleWidget(form, QAccessible::Window);
}
