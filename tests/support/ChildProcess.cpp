#include "ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr char kChildVariable[] = "ORRINDALE_TEST_CHILD";

}  // namespace

ChildRun RunTestInChild(const QString& test, const QProcessEnvironment& environment)
{
    QProcessEnvironment childEnvironment = environment;
    childEnvironment.insert(kChildVariable, "1");
    QProcess child;
    child.setProcessEnvironment(childEnvironment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test});
    ChildRun run;
    if (!child.waitForFinished(90'000)) {
        child.kill();
        child.waitForFinished();
        run.output = QString::fromLocal8Bit(child.readAll());
        return run;
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

bool InTestChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

::testing::AssertionResult PlatformPluginInstalled(const QString& name, const char* package)
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    if (!platforms.entryList({name + "*"}, QDir::Files).isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Qt's platform plugin " << name.toStdString()
                                         << " is not installed: " << package
                                         << " is missing (tools/setup.sh test installs it)";
}

void OnRealPlatform(QProcessEnvironment& environment)
{
    // No OpenGL integration for xcb: the windows are plain X windows that
    // take images, and GLX or EGL is never looked for.
    environment.insert("QT_XCB_GL_INTEGRATION", "none");
    // Wayland's client buffers from shared memory only: Qt's default, its EGL
    // integration, would open the machine's EGL when the first window gets
    // its decoration. A name that matches no integration leaves Qt without
    // one (it says so once, as a warning), which its widgets, drawn in
    // memory, never miss.
    environment.insert("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
    const QString lsan = environment.value("LSAN_OPTIONS");
    environment.insert("LSAN_OPTIONS",
                       (lsan.isEmpty() ? "" : lsan + ":") + "suppressions=" + QStringLiteral(ORRINDALE_PLATFORM_LEAKS));
}

QString GraphicsDriversLoaded()
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return "(no /proc/self/maps)";
    static const QRegularExpression driver(R"((lib(EGL|GLX)_\w+|\w+_dri|libnvidia-\w+|libgbm)\.so[.\d]*$)");
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1));
        const QString file = path.mid(path.lastIndexOf('/') + 1);
        if (driver.match(file).hasMatch() && !found.contains(file))
            found << file;
    }
    return found.join('\n');
}
