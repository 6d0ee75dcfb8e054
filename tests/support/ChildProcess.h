#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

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
// ("libqxcb", "libqwayland"); if not, a failure that names the Debian package
// that brings it (tools/setup.sh installs it, so it is never a reason to skip).
::testing::AssertionResult PlatformPluginInstalled(const QString& name, const char* package);

// Readies the environment of a child run on one of Qt's real platforms (xcb,
// wayland) so that what it shows does not hang on the machine's graphics: Qt
// draws the widgets in memory and hands the compositor or the X server
// shared-memory images, never loading EGL or GLX, whatever GPU driver, EGL or
// GL library the machine has or lacks. And LeakSanitizer passes by what the
// system's libraries that these platforms draw in keep until the end
// (platform_leaks.supp), so the leak check is left to our own code.
void OnRealPlatform(QProcessEnvironment& environment);

// The graphics libraries this process has loaded that draw through a GPU
// driver (the EGL and GLX vendors' and the drivers' own), one file name a line:
// none, for a child run OnRealPlatform.
QString GraphicsDriversLoaded();
