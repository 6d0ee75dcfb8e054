// Preloaded into the real program (LD_PRELOAD) by the close test: it presses
// Start once the window is up, makes the look-up of the store's image host
// hang for good, as a silent name server would, and closes the window as soon
// as the run is waiting for that look-up. It says on stdout when it closes.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <iostream>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "StoreAddress.h"

namespace {

void PressStart()
{
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* button = qobject_cast<QPushButton*>(widget); button && button->text() == QLatin1String("Start"))
                button->click();
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(PressStart)

extern "C" int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (name == nullptr || name != orrindale::store::kHost) {
        using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
        static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
        return real(name, service, hints, result);
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            std::cout << "closing" << std::endl;
            for (QWidget* window : QApplication::topLevelWidgets())
                window->close();
        },
        Qt::QueuedConnection);
    for (;;)
        pause();  // the answer never comes
}
