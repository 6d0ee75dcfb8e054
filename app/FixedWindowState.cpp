#include "FixedWindowState.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

void KeepOutOfMaximised(QWidget& window)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    QWindow* native = window.windowHandle();
    if (native == nullptr)
        return;
    // Queued: Qt's title bar asks for the state from inside its own mouse
    // handling, which must not see its surface go.
    QObject::connect(
        native, &QWindow::windowStateChanged, &window,
        [&window](Qt::WindowState state) {
            if (state != Qt::WindowMaximized && state != Qt::WindowFullScreen)
                return;
            window.hide();
            window.windowHandle()->setWindowStates(Qt::WindowNoState);
            window.show();
        },
        Qt::QueuedConnection);
}
