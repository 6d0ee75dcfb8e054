// Orrindale: fetches the store's header picture of every appid in a range.
#include <QApplication>

#include "Main.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The name the system shows for the program (task bar, desktop menu), and
    // the window's class on X11, which the desktop entry's StartupWMClass
    // names. Set as the application name, not the display name, which Qt would
    // append to the window's caption on X11.
    QApplication::setApplicationName(QStringLiteral(ORRINDALE_NAME));
    // The desktop entry the window belongs to (the Wayland app id), so that the
    // shell shows the entry's name and icon for it.
    QApplication::setDesktopFileName(QStringLiteral(ORRINDALE_APP_ID));

    TForm1 form;
    Form1 = &form;
    form.show();
    const int result = QApplication::exec();
    Form1 = nullptr;
    return result;
}
