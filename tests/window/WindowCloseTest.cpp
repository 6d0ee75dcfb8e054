// Closing the window in the middle of a long run ends the program promptly and
// cleanly: the program runs as a child process, so its whole end is seen,
// sanitizers' exit checks included.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

// Everything the child wrote on stdout, read as it comes.
struct Child {
    QProcess process;
    QByteArray out;

    bool WaitForOutput(const QByteArray& text, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!out.contains(text)) {
            const qint64 left = timeoutMs - waited.elapsed();
            if (left <= 0 || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 100)));
            out += process.readAllStandardOutput();
        }
        return true;
    }
};

long long NumberAfter(const QByteArray& text, const char* label)
{
    const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(" (\\d+)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(text));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// A child program, started with extra environment; it says "closing" on
// stdout right before it closes its window. What is known once it has ended.
struct Closed {
    bool closing = false;   // the child said it closes
    bool finished = false;  // and then ended by itself
    qint64 exitMs = -1;     // from "closing" to the end of the process
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    std::string err;
};

Closed RunUntilClosed(const QString& program, const QStringList& arguments,
                      const std::vector<std::pair<QString, QString>>& environment = {})
{
    Child child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    child.process.setProcessEnvironment(env);
    child.process.start(program, arguments);
    Closed closed;
    if (!child.process.waitForStarted(30000)) {
        closed.err = child.process.errorString().toStdString();
        return closed;
    }

    // Start-up and the first requests are slow under the sanitizers.
    closed.closing = child.WaitForOutput("closing\n", 60000);
    QElapsedTimer sinceClose;
    sinceClose.start();
    if (!closed.closing)
        child.process.kill();
    closed.finished = child.process.waitForFinished(closed.closing ? 20000 : 5000);
    closed.exitMs = sinceClose.elapsed();
    if (!closed.finished) {
        child.process.kill();
        child.process.waitForFinished(5000);
    }
    child.out += child.process.readAllStandardOutput();
    closed.out = child.out;
    closed.err = child.process.readAllStandardError().toStdString();
    closed.exitCode = child.process.exitCode();
    closed.exitStatus = child.process.exitStatus();
    return closed;
}

// A clean end: by itself, exit code 0, nothing from the sanitizers.
void ExpectCleanEnd(const Closed& closed)
{
    ASSERT_TRUE(closed.closing) << "the child never closed its window; stdout:\n"
                                << closed.out.toStdString() << "stderr:\n"
                                << closed.err;
    ASSERT_TRUE(closed.finished) << "the program did not end after its window closed; stderr:\n" << closed.err;
    EXPECT_EQ(closed.exitStatus, QProcess::NormalExit) << closed.err;
    EXPECT_EQ(closed.exitCode, 0) << closed.err;
    EXPECT_EQ(closed.err.find("Sanitizer"), std::string::npos) << closed.err;
    EXPECT_EQ(closed.err.find("runtime error"), std::string::npos) << closed.err;
}

TEST(WindowCloseTest, ClosingTheWindowMidRunEndsTheProgramPromptlyAndCleanly)
{
    const Closed closed = RunUntilClosed(QStringLiteral(ORRINDALE_LONG_RUN), {});
    ExpectCleanEnd(closed);
    if (HasFatalFailure())
        return;

    const long long windowGoneMs = NumberAfter(closed.out, "window gone after");
    const long long atClose = NumberAfter(closed.out, "requests at close");
    const long long atEnd = NumberAfter(closed.out, ", at end");
    std::cout << "[ measured ] program ended " << closed.exitMs
              << " ms after its window closed (window and workers gone after " << windowGoneMs
              << " ms); requests at close " << atClose << ", at end " << atEnd << std::endl;
    RecordProperty("exit_after_close_ms", static_cast<int>(closed.exitMs));
    RecordProperty("window_gone_ms", static_cast<int>(windowGoneMs));

    // The stopped worker ends within milliseconds; the window's end waits for
    // it at most 2 s, so a worker that ignored the stop shows here.
    ASSERT_GE(windowGoneMs, 0) << closed.out.toStdString();
    EXPECT_LT(windowGoneMs, 1500);
    EXPECT_LT(closed.exitMs, 10000);
    // The run was under way, and it sent nothing once the window was closed
    // beyond the request that may already have been on its way.
    EXPECT_GE(atClose, 40);
    EXPECT_LE(atEnd, atClose + 1);
}

// A name server that never answers must not hold the program's end: neither
// the stopped worker nor the end of the HTTP client waits for the look-up.
TEST(WindowCloseTest, ClosingDuringAHungLookupEndsTheProgramWithinASecond)
{
    const Closed closed = RunUntilClosed(QStringLiteral(ORRINDALE_LONG_RUN), {QStringLiteral("hung-lookup")});
    ExpectCleanEnd(closed);
    std::cout << "[ measured ] program ended " << closed.exitMs << " ms after its window closed" << std::endl;
    RecordProperty("exit_after_close_ms", static_cast<int>(closed.exitMs));
    EXPECT_LT(closed.exitMs, 1000);
    EXPECT_EQ(NumberAfter(closed.out, "requests at close"), 0);
}

// Nor must a race of connection attempts that all hang: every attempt is
// closed at once.
TEST(WindowCloseTest, ClosingDuringARaceOfAttemptsThatAllHangEndsTheProgramWithinASecond)
{
    const Closed closed = RunUntilClosed(QStringLiteral(ORRINDALE_LONG_RUN), {QStringLiteral("hung-connect")});
    ExpectCleanEnd(closed);
    std::cout << "[ measured ] program ended " << closed.exitMs << " ms after its window closed" << std::endl;
    RecordProperty("exit_after_close_ms", static_cast<int>(closed.exitMs));
    EXPECT_LT(closed.exitMs, 1000);
    EXPECT_EQ(NumberAfter(closed.out, "requests at close"), 0);
}

// The same with the real program, unchanged: its look-up of the store's host
// is made to hang by a library preloaded into it, which also presses Start
// and closes the window.
TEST(WindowCloseTest, RealProgramClosedDuringAHungLookupEndsWithinASecond)
{
    const Closed closed =
        RunUntilClosed(QStringLiteral(ORRINDALE_PROGRAM), {},
                       {{QStringLiteral("LD_PRELOAD"), QStringLiteral(ORRINDALE_HUNG_LOOKUP)},
                        // The sanitizers' runtime would insist on being loaded first.
                        {QStringLiteral("ASAN_OPTIONS"),
                         qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0")}});
    ExpectCleanEnd(closed);
    std::cout << "[ measured ] program ended " << closed.exitMs << " ms after its window closed" << std::endl;
    RecordProperty("exit_after_close_ms", static_cast<int>(closed.exitMs));
    EXPECT_LT(closed.exitMs, 1000);
}

}  // namespace
