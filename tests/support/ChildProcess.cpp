#include "ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>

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

void PassLeaksOfLibraryBy(QProcessEnvironment& environment, const QString& folder, const QString& library)
{
    QFile leaks(QDir(folder).filePath("lsan.supp"));
    if (!leaks.open(QIODevice::WriteOnly))
        return;
    leaks.write(("leak:" + library + "\n").toUtf8());
    leaks.close();
    const QString lsan = environment.value("LSAN_OPTIONS");
    environment.insert("LSAN_OPTIONS", (lsan.isEmpty() ? "" : lsan + ":") + "suppressions=" + leaks.fileName());
}

bool PlatformPluginInstalled(const QString& name)
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    return !platforms.entryList({name + "*"}, QDir::Files).isEmpty();
}
