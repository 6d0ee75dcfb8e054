#pragma once
#include <QProcessEnvironment>
#include <QString>

// Runs one test of this test program again in a process of its own, for what
// Qt reads only once, when the application starts: the platform and its
// screens, the scale factor, the home and configuration folders.
//
// The child test finds itself with InTestChild() and skips otherwise; it
// reports on its standard output, which the parent reads.
struct ChildRun {
    int exitCode = -1;  // -1: did not start or end in time
    QString output;     // standard output and error, merged
};

ChildRun RunTestInChild(const QString& test, const QProcessEnvironment& environment);

bool InTestChild();

// Whether Qt has the platform plugin whose file name starts with name
// ("libqxcb", "libqwayland"): a child test on that platform can start.
bool PlatformPluginInstalled(const QString& name);

// Tells LeakSanitizer in a child run with environment to pass by what
// library leaves behind at exit: Qt's platform plugins leave objects of the
// system's libraries (libwayland-client, libdbus) whatever the program does.
// The suppressions file lives in folder, which must outlive the child.
void PassLeaksOfLibraryBy(QProcessEnvironment& environment, const QString& folder, const QString& library);
