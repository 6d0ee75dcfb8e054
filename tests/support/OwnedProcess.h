#pragma once
#include <QProcess>

// A process a test starts (a compositor, an X server, a window manager),
// stopped when it goes, whatever the test did: asked to end, then killed
// when it has not within 3 s. Its output and errors come merged.
class OwnedProcess {
public:
    OwnedProcess() { process_.setProcessChannelMode(QProcess::MergedChannels); }
    ~OwnedProcess()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    OwnedProcess(const OwnedProcess&) = delete;
    OwnedProcess& operator=(const OwnedProcess&) = delete;

    QProcess& operator*() { return process_; }
    QProcess* operator->() { return &process_; }
    const QProcess* operator->() const { return &process_; }

private:
    QProcess process_;
};
