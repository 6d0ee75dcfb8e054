// One measured run of the Win32 program over a range, the Windows counterpart
// of ProgramRun.cpp, run by the benchmark under wine:
//
//   orrindale_bench_run.exe PORT FROM TO FOLDER [window|core]
//
// window (the default): the program's window, shown, with From, To and the
// folder typed into their fields and Start clicked (worker thread, hand-over,
// log, preview, files), timed from the click to the moment the run has logged
// "Completed with <count> images downloaded" and put the bar back to From,
// while the message loop measures its longest stall: the longest time between
// two of its turns, each of which waits at most a millisecond for a message.
// core: the download run alone, with a window that does nothing but count its
// lines.
//
// Prints one line: "seconds=<s> count=<n> stall_ms=<ms> stall_at=<s> cpu=<s>
// window_cpu=<s> peak_kb=<kB>", cpu being the process's CPU time (user +
// system, every thread) from Start to the run's end, window_cpu the window
// thread's share of it and peak_kb the process's peak working set; exits 1
// when the run did not complete.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include "DownloadRange.h"
#include "HttpClient.h"
#include "MeasuredRun.h"
#include "Main.h"

namespace {

using orrindale::bench::CountIn;
using orrindale::bench::CountingWindow;
using orrindale::bench::kCompleted;
using Arguments = orrindale::bench::MeasuredRunArguments;

double Seconds(const FILETIME& kernel, const FILETIME& user)
{
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns ticks
}

double ProcessCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return Seconds(kernel, user);
}

double ThreadCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return Seconds(kernel, user);
}

long PeakKilobytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

std::wstring Wide(std::string_view utf8)
{
    std::wstring wide(static_cast<std::size_t>(utf8.size()), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return wide;
}

int RunCore(const Arguments& arguments)
{
    orrindale::HttpClient client(orrindale::HttpClient::Endpoint{"127.0.0.1", arguments.port});
    CountingWindow window(arguments);
    const double cpuAtStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    orrindale::DownloadRange(window, client);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ProcessCpuSeconds() - cpuAtStart;
    if (window.last.rfind(kCompleted, 0) != 0)
        return 1;
    std::printf("seconds=%.6f count=%ld stall_ms=-1 stall_at=0 cpu=%.6f window_cpu=0 peak_kb=%ld\n", seconds,
                CountIn(window.last), cpu, PeakKilobytes());
    return 0;
}

// The last line of the log, read once the run has ended.
std::string LastLine(const LogView& log)
{
    const std::u16string text = log.Text();
    const std::size_t end = text.find_last_not_of(u'\n');
    if (end == std::u16string::npos)
        return {};
    const std::size_t start = text.rfind(u'\n', end);
    std::string line;
    for (std::size_t i = start == std::u16string::npos ? 0 : start + 1; i <= end; ++i)
        line += static_cast<char>(text[i]);  // the run's lines are ASCII
    return line;
}

int RunWindow(const Arguments& arguments)
{
    TForm1 form(GetModuleHandleW(nullptr),
                std::make_shared<orrindale::HttpClient>(orrindale::HttpClient::Endpoint{"127.0.0.1", arguments.port}));
    Form1 = &form;
    ShowWindow(form.Handle(), SW_SHOWNORMAL);
    SendMessageW(form.se1.Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::to_wstring(arguments.from).c_str()));
    SendMessageW(form.se2.Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::to_wstring(arguments.to).c_str()));
    SendMessageW(form.JvDirectoryEdit1.Handle(), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(Wide(arguments.folder).c_str()));
    // The first paint is not the run's. A button takes a click only while its
    // window is the active one: on a display that has just started, wine
    // activates it late.
    SetForegroundWindow(form.Handle());
    MSG message;
    const auto shown = std::chrono::steady_clock::now();
    do {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    } while (GetActiveWindow() != form.Handle() && std::chrono::steady_clock::now() - shown < std::chrono::seconds(10));

    // The run's end, seen without reading the log on every turn: the bar
    // leaves From once the first appid is done, and the run's last step puts
    // it back to From, right after the "Completed" line.
    const HWND bar = form.JvProgressBar1.Handle();
    bool barLeftFrom = false;
    const auto limit = std::chrono::milliseconds(120000 + 5 * static_cast<std::int64_t>(arguments.to - arguments.from));

    const double cpuAtStart = ProcessCpuSeconds();
    const double windowCpuAtStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto lastTurn = start;
    std::chrono::steady_clock::duration longestGap{};
    std::chrono::steady_clock::duration longestGapEnd{};
    SendMessageW(form.btn1.Handle(), BM_CLICK, 0, 0);
    double seconds = -1, cpu = 0, windowCpu = 0;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastTurn > longestGap) {
            longestGap = now - lastTurn;
            longestGapEnd = now - start;
        }
        lastTurn = now;
        const auto position = static_cast<std::int32_t>(SendMessageW(bar, PBM_GETPOS, 0, 0));
        if (position != arguments.from)
            barLeftFrom = true;
        else if (barLeftFrom || arguments.from == arguments.to) {
            if (LastLine(form.JvMemo1).rfind(kCompleted, 0) == 0) {
                seconds = std::chrono::duration<double>(now - start).count();
                cpu = ProcessCpuSeconds() - cpuAtStart;
                windowCpu = ThreadCpuSeconds() - windowCpuAtStart;
                break;
            }
        }
        if (now - start > limit)
            break;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    const std::string last = LastLine(form.JvMemo1);
    SendMessageW(form.btn2.Handle(), BM_CLICK, 0, 0);
    Form1 = nullptr;
    if (seconds < 0)
        return 1;
    std::printf("seconds=%.6f count=%ld stall_ms=%.3f stall_at=%.3f cpu=%.6f window_cpu=%.6f peak_kb=%ld\n", seconds,
                CountIn(last), std::chrono::duration<double, std::milli>(longestGap).count(),
                std::chrono::duration<double>(longestGapEnd).count(), cpu, windowCpu, PeakKilobytes());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto read = orrindale::bench::MeasuredRunArguments::Read(argc, argv);
    if (!read)
        return 2;
    const Arguments& arguments = *read;
    const int status = arguments.core ? RunCore(arguments) : RunWindow(arguments);
    std::fflush(stdout);
    return status;
}
