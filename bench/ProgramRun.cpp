// One measured run of the program over a range, in a process of its own so
// that its peak memory is the run's alone:
//
//   orrindale_bench_run PORT FROM TO FOLDER [window|core]
//
// window (the default): the program's window under the offscreen platform,
// shown, with its real Start (worker thread, hand-over, log, preview, files),
// timed from Start to the "Completed with <count> images downloaded" line,
// while a 1 ms timer on the window's thread measures the event loop's longest
// stall. core: the download run alone, with a window that does nothing but
// count its lines (no event loop, so no stall figure).
//
// Prints one line: "seconds=<s> count=<n> stall_ms=<ms> stall_at=<s> cpu=<s> window_cpu=<s>
// switches=<window voluntary>,<window involuntary>,<others voluntary>,<others involuntary>",
// cpu being the process's CPU time (user + system, every thread) from Start to
// that line and window_cpu the window thread's share of it, switches the
// context switches of the window's thread and of the other threads (the
// worker above all) over the same time; exits 1 when the run did not complete.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTimer>

#include "Button.h"
#include "DirectoryEdit.h"
#include "DownloadRange.h"
#include "HttpClient.h"
#include "MeasuredRun.h"
#include "LogBox.h"
#include "Main.h"
#include "ProcessFigures.h"
#include "SpinEdit.h"

namespace {

using orrindale::bench::CountIn;
using orrindale::bench::CountingWindow;
using orrindale::bench::kCompleted;
using Arguments = orrindale::bench::MeasuredRunArguments;

using orrindale::bench::CpuSeconds;

// Context switches of the window's thread and of all the others together, as
// the kernel counts them in /proc: a thread gives the processor up
// voluntarily when it waits (for the socket, the disk, the other thread), and
// involuntarily when the scheduler takes it.
struct Switches {
    long windowVoluntary = 0, windowInvoluntary = 0, othersVoluntary = 0, othersInvoluntary = 0;

    static Switches Now()
    {
        Switches now;
        const std::string self = std::to_string(getpid());
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
            const bool window = task.path().filename() == self;
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);) {
                long* into = nullptr;
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    into = window ? &now.windowVoluntary : &now.othersVoluntary;
                else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    into = window ? &now.windowInvoluntary : &now.othersInvoluntary;
                if (into)
                    *into += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
            }
        }
        return now;
    }

    Switches Since(const Switches& start) const
    {
        return {windowVoluntary - start.windowVoluntary, windowInvoluntary - start.windowInvoluntary,
                othersVoluntary - start.othersVoluntary, othersInvoluntary - start.othersInvoluntary};
    }
};

int RunCore(const Arguments& arguments)
{
    orrindale::HttpClient client(orrindale::HttpClient::Endpoint{"127.0.0.1", arguments.port});
    CountingWindow window(arguments);
    const double cpuAtStart = CpuSeconds(RUSAGE_SELF);
    const Switches switchesAtStart = Switches::Now();
    const auto start = std::chrono::steady_clock::now();
    orrindale::DownloadRange(window, client);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuAtStart;
    const Switches switches = Switches::Now().Since(switchesAtStart);
    if (window.last.rfind(kCompleted, 0) != 0)
        return 1;
    std::printf("seconds=%.6f count=%ld stall_ms=-1 stall_at=0 cpu=%.6f window_cpu=0 switches=%ld,%ld,%ld,%ld\n",
                seconds, CountIn(window.last), cpu, switches.windowVoluntary, switches.windowInvoluntary,
                switches.othersVoluntary, switches.othersInvoluntary);
    return 0;
}

int RunWindow(int argc, char** argv, const Arguments& arguments)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    TForm1 form(std::make_shared<orrindale::HttpClient>(orrindale::HttpClient::Endpoint{"127.0.0.1", arguments.port}));
    Form1 = &form;
    form.show();
    form.se1->setValue(arguments.from);
    form.se2->setValue(arguments.to);
    form.JvDirectoryEdit1->setText(QString::fromStdString(arguments.folder));
    QApplication::processEvents();  // the first paint is not the run's

    // Ticks every millisecond on the window's thread: the longest gap between
    // two ticks is the longest the event loop was kept from its events. Each
    // tick also looks whether the run has logged its last line.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    qint64 longestGapEnd = 0;
    double seconds = -1;
    long count = -1;
    double cpuAtStart = 0, windowCpuAtStart = 0, cpu = 0, windowCpu = 0;
    Switches switchesAtStart, switches;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - lastTick > longestGap) {
            longestGap = now - lastTick;
            longestGapEnd = now;
        }
        lastTick = now;
        const QString last = form.JvMemo1->lastLine();
        if (last.startsWith(QLatin1String(kCompleted.data(), static_cast<qsizetype>(kCompleted.size())))) {
            seconds = static_cast<double>(now) / 1e9;
            cpu = CpuSeconds(RUSAGE_SELF) - cpuAtStart;
            windowCpu = CpuSeconds(RUSAGE_THREAD) - windowCpuAtStart;
            switches = Switches::Now().Since(switchesAtStart);
            count = CountIn(last.toStdString());
            QApplication::quit();
        }
    });
    // A run that never completes (a failure ends it silently) must not hang the benchmark.
    const qint64 limitMs = 120000 + 5 * static_cast<qint64>(arguments.to - arguments.from);
    QTimer::singleShot(std::chrono::milliseconds(limitMs), &application, &QApplication::quit);

    cpuAtStart = CpuSeconds(RUSAGE_SELF);
    windowCpuAtStart = CpuSeconds(RUSAGE_THREAD);
    switchesAtStart = Switches::Now();
    ticker.start();
    clock.start();
    form.btn1Click();
    QApplication::exec();
    ticker.stop();
    form.btn2Click();
    Form1 = nullptr;
    if (seconds < 0)
        return 1;
    std::printf(
        "seconds=%.6f count=%ld stall_ms=%.3f stall_at=%.3f cpu=%.6f window_cpu=%.6f switches=%ld,%ld,%ld,%ld\n",
        seconds, count, static_cast<double>(longestGap) / 1e6, static_cast<double>(longestGapEnd) / 1e9, cpu, windowCpu,
        switches.windowVoluntary, switches.windowInvoluntary, switches.othersVoluntary, switches.othersInvoluntary);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto read = orrindale::bench::MeasuredRunArguments::Read(argc, argv);
    if (!read)
        return 2;
    const Arguments& arguments = *read;
    return arguments.core ? RunCore(arguments) : RunWindow(argc, argv, arguments);
}
