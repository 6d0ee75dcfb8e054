// Closing the window in the middle of a long run ends the program promptly and
// cleanly: the program runs as a child process, so its whole end is seen,
// sanitizers' exit checks included.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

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

TEST(WindowCloseTest, ClosingTheWindowMidRunEndsTheProgramPromptlyAndCleanly)
{
    Child child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.process.setProcessEnvironment(environment);
    child.process.start(QStringLiteral(ORRINDALE_LONG_RUN), {});
    ASSERT_TRUE(child.process.waitForStarted(30000)) << child.process.errorString().toStdString();

    // Start-up and the first requests are slow under the sanitizers.
    const bool closing = child.WaitForOutput("closing\n", 60000);
    QElapsedTimer sinceClose;
    sinceClose.start();
    if (!closing)
        child.process.kill();
    const bool finished = child.process.waitForFinished(closing ? 20000 : 5000);
    const qint64 exitMs = sinceClose.elapsed();
    if (!finished) {
        child.process.kill();
        child.process.waitForFinished(5000);
    }
    child.out += child.process.readAllStandardOutput();
    const std::string err = child.process.readAllStandardError().toStdString();
    ASSERT_TRUE(closing) << "the child never closed its window; stdout:\n" << child.out.toStdString() << "stderr:\n" << err;
    ASSERT_TRUE(finished) << "the program did not end after its window closed; stderr:\n" << err;

    const long long windowGoneMs = NumberAfter(child.out, "window gone after");
    const long long atClose = NumberAfter(child.out, "requests at close");
    const long long atEnd = NumberAfter(child.out, ", at end");
    std::cout << "[ measured ] program ended " << exitMs << " ms after its window closed (window and workers gone after "
              << windowGoneMs << " ms); requests at close " << atClose << ", at end " << atEnd << std::endl;
    RecordProperty("exit_after_close_ms", static_cast<int>(exitMs));
    RecordProperty("window_gone_ms", static_cast<int>(windowGoneMs));

    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(child.process.exitCode(), 0) << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    // The stopped worker ends within milliseconds; the window's end waits for
    // it at most 2 s, so a worker that ignored the stop shows here.
    ASSERT_GE(windowGoneMs, 0) << child.out.toStdString();
    EXPECT_LT(windowGoneMs, 1500);
    EXPECT_LT(exitMs, 10000);
    // The run was under way, and it sent nothing once the window was closed
    // beyond the request that may already have been on its way.
    EXPECT_GE(atClose, 40);
    EXPECT_LE(atEnd, atClose + 1);
}

}  // namespace
