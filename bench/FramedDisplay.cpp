#include "FramedDisplay.h"

#include <signal.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Process.h"
#include "ServerProcess.h"

namespace orrindale::bench {

namespace {

using namespace std::chrono_literals;

// The tool's full path on PATH, or the name itself.
std::string Find(const std::string& tool)
{
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (std::filesystem::exists(std::filesystem::path(folder) / tool))
            return std::string(folder) + "/" + tool;
    throw std::runtime_error(tool + " is not installed (tools/setup.sh test installs it)");
}

}  // namespace

FramedDisplay::FramedDisplay()
{
    const std::filesystem::path serverLog = home_.Path() / "xvfb.log";
    // -displayfd 1: the display's number on its standard output once it listens.
    server_.pid = test::StartServerProcess(
        {Find("Xvfb"), "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"}, serverLog);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        const std::string said = test::ReadWhole(serverLog);
        // The number is the first line that is nothing else.
        std::size_t start = 0;
        for (std::size_t end; name_.empty() && (end = said.find('\n', start)) != std::string::npos; start = end + 1)
            if (end > start && said.find_first_not_of("0123456789", start) == end)
                name_.assign(1, ':').append(said, start, end - start);
        if (!name_.empty())
            break;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("Xvfb did not start: " + said);
        std::this_thread::sleep_for(20ms);
    }

    const std::string home = home_.Path().string();
    windowManager_.pid =
        test::StartServerProcess({"/usr/bin/env", "-u", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY=" + name_, "HOME=" + home,
                                  "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache",
                                  "XDG_DATA_HOME=" + home + "/data", Find("openbox"), "--sm-disable"},
                                 home_.Path() / "openbox.log");
    // Managing once it names itself on the root window.
    while (RunProcess({"env", "DISPLAY=" + name_, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
                      home_.Path() / "xprop.log")
               .output.find("window id") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("openbox did not take the display: " +
                                     test::ReadWhole(home_.Path() / "openbox.log"));
        std::this_thread::sleep_for(50ms);
    }
}

double FramedDisplay::ServerCpuSeconds() const
{
    // /proc/<pid>/stat: the 14th and 15th fields, after the name in brackets
    // (which may hold spaces), are the user and system clock ticks.
    std::ifstream in("/proc/" + std::to_string(server_.pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), {}};
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

FramedDisplay::Child::~Child()
{
    if (pid > 0)
        test::EndProcess(pid, SIGTERM, 5s);
}

}  // namespace orrindale::bench
