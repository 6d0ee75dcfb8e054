// Measures the log box the way a long run uses it: appends the lines of
// N appids in batches, one batch per turn of the event loop (as the hand-over
// delivers them), then paints, scrolls and copies.
//
//   logbox_measure [lines (2000000)] [lines per batch (500)]
//
// Prints the window thread's time per line, the memory per line, and the
// times of a paint at the end, a scroll to the middle, select-all, copy and
// reading the copy back from the clipboard, and deleting everything and
// undoing that (CPU time of the window thread).
#include <malloc.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QScrollBar>

#include "LogBox.h"
#include "ProcessFigures.h"

namespace {

using orrindale::bench::StatusKb;

// Bytes malloc has handed out, from its heap and in blocks of their own.
std::size_t MallocedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The window thread's CPU time, which other processes on the machine do not inflate.
class ThreadClock {
public:
    ThreadClock() { restart(); }
    void restart() { start_ = Now(); }
    double milliseconds() const { return (Now() - start_) / 1e6; }

private:
    static double Now()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
    }
    double start_;
};

// Appends one line, through the UTF-8 overload where the box has one.
template <typename Box> void Append(Box& box, const std::string& line)
{
    if constexpr (requires { box.appendLine(std::string_view()); })
        box.appendLine(std::string_view(line));
    else
        box.appendLine(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

}  // namespace

int main(int argc, char** argv)
{
    const long total = argc > 1 ? std::atol(argv[1]) : 2'000'000;
    const long batch = argc > 2 ? std::atol(argv[2]) : 500;
    if (total <= 0 || batch <= 0) {
        std::fprintf(stderr, "usage: %s [lines] [lines per batch]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    // The box as the window has it: its size, Tahoma 8 pt or the fallback.
    LogBox log;
    QFont font = QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
                     ? QFont(QStringLiteral("Tahoma"))
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    log.setFont(font);
    log.resize(377, 153);
    log.show();
    QApplication::processEvents();

    const long rssBefore = StatusKb("VmRSS");
    const std::size_t mallocBefore = MallocedBytes();

    // A run's lines: every fifth appid has a picture ("Trying ..." and
    // "Successful"), the others are not found.
    double appendMs = 0;
    double loopMs = 0;
    long lines = 0;
    std::vector<std::string> texts;
    QElapsedTimer wall;
    wall.start();
    for (long appid = 1; lines < total;) {
        texts.clear();
        for (; static_cast<long>(texts.size()) < batch && lines < total; ++appid) {
            if (appid % 5 == 0) {
                texts.push_back("Trying to download app " + std::to_string(appid) + " ...");
                texts.push_back("Successful");
                lines += 2;
            } else {
                texts.push_back("No item with appid " + std::to_string(appid));
                ++lines;
            }
        }
        ThreadClock clock;
        for (const std::string& text : texts)
            Append(log, text);
        appendMs += clock.milliseconds();
        clock.restart();
        QApplication::processEvents();  // catch-ups and paints, when due
        loopMs += clock.milliseconds();
    }
    ThreadClock clock;
    log.flush();
    QApplication::processEvents();
    loopMs += clock.milliseconds();
    const double wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    texts = {};

    const long rssAfter = StatusKb("VmRSS");
    const long peak = StatusKb("VmHWM");
    const std::size_t mallocAfter = MallocedBytes();

    std::printf("lines                     %ld in batches of %ld\n", lines, batch);
    std::printf("append                    %.3f us per line (window thread CPU, appendLine calls)\n",
                appendMs * 1000 / static_cast<double>(lines));
    std::printf("event loop                %.3f us per line (catch-ups and paints between batches)\n",
                loopMs * 1000 / static_cast<double>(lines));
    std::printf("wall                      %.0f ms in all\n", wallMs);
    std::printf("memory                    %.1f bytes per line resident (%.1f at peak), %.1f malloc'ed\n",
                static_cast<double>(rssAfter - rssBefore) * 1024 / static_cast<double>(lines),
                static_cast<double>(peak - rssBefore) * 1024 / static_cast<double>(lines),
                static_cast<double>(mallocAfter - mallocBefore) / static_cast<double>(lines));

    clock.restart();
    log.viewport()->repaint();
    std::printf("paint at the end          %.3f ms\n", clock.milliseconds());

    QScrollBar* bar = log.verticalScrollBar();
    clock.restart();
    bar->setValue(bar->maximum() / 2);
    log.viewport()->repaint();
    std::printf("scroll to middle + paint  %.3f ms\n", clock.milliseconds());

    clock.restart();
    log.selectAll();
    const double selectMs = clock.milliseconds();
    clock.restart();
    log.copy();
    const double copyMs = clock.milliseconds();
    // What pasting it elsewhere costs the box: the clipboard may be handed
    // the text itself or build it only when asked.
    clock.restart();
    const qsizetype characters = QGuiApplication::clipboard()->text().size();
    const double readMs = clock.milliseconds();
    std::printf("select all                %.3f ms\n", selectMs);
    std::printf("copy, read back           %.1f ms, %.1f ms (%lld characters on the clipboard)\n", copyMs, readMs,
                static_cast<long long>(characters));

    // The user deletes it all by mistake and takes it back.
    const qsizetype count = log.lineCount();
    clock.restart();
    log.removeSelectedText();
    const double deleteMs = clock.milliseconds();
    clock.restart();
    log.undo();
    const double undoMs = clock.milliseconds();
    std::printf("delete all, undo          %.3f ms, %.3f ms (%lld lines back of %lld)\n", deleteMs, undoMs,
                static_cast<long long>(log.lineCount()), static_cast<long long>(count));
    return 0;
}
