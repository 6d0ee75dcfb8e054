#include "FramedDisplay.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace orrindale::test {

namespace {

using namespace std::chrono_literals;

// The full path of an X tool, which tools/setup.sh test installs.
std::string Tool(const std::string& name, const char* package)
{
    std::string path = FindTool(name);
    if (path.empty())
        throw std::runtime_error(name + " is not installed: the Debian package " + package +
                                 " is missing (tools/setup.sh test installs it)");
    return path;
}

}  // namespace

FramedDisplay::Home::Home()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orrindale-x11-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path = pattern;
}

FramedDisplay::Home::~Home()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

FramedDisplay::FramedDisplay(int width, int height)
{
    const std::string xvfb = Tool("Xvfb", "xvfb");
    const std::string openbox = Tool("openbox", "openbox");
    const std::string xprop = Tool("xprop", "x11-utils");
    const auto deadline = std::chrono::steady_clock::now() + 20s;

    // -displayfd 1: the display's number on standard output once it listens.
    // Only that: what the server says of the displays it passed over on the
    // way (one a desktop's own X server holds, say) goes to its error output,
    // kept for the log.
    const std::filesystem::path said = home_.path / "xvfb.out";
    server_.Start({xvfb, "-displayfd", "1", "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"},
                  said, home_.path / "xvfb.log");
    for (std::string number; name_.empty(); number = ReadWhole(said)) {
        if (const auto end = number.find('\n'); end != std::string::npos)
            name_.assign(1, ':').append(number, 0, end);
        else if (server_.Ended() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("Xvfb did not start: " + Log());
        else
            std::this_thread::sleep_for(20ms);
    }

    std::vector<std::string> command = {"/usr/bin/env"};
    for (const std::string& name : UnsetVariables())
        command.insert(command.end(), {"-u", name});
    for (const auto& [name, value] : Environment())
        command.push_back(name + "=" + value);
    command.insert(command.end(), {openbox, "--sm-disable"});
    windowManager_.Start(command, home_.path / "openbox.log");
    // Managing once it names itself on the root window.
    while (RunProcess({"/usr/bin/env", "DISPLAY=" + name_, xprop, "-root", "_NET_SUPPORTING_WM_CHECK"},
                      home_.path / "xprop.log")
               .output.find("window id") == std::string::npos) {
        if (windowManager_.Ended() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("openbox did not take the display: " + Log());
        std::this_thread::sleep_for(50ms);
    }
}

std::vector<std::pair<std::string, std::string>> FramedDisplay::Environment() const
{
    const std::string home = home_.path.string();
    return {{"DISPLAY", name_},
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/config"},
            {"XDG_CACHE_HOME", home + "/cache"},
            {"XDG_DATA_HOME", home + "/data"}};
}

std::string FramedDisplay::Log() const
{
    return ReadWhole(home_.path / "xvfb.log") + ReadWhole(home_.path / "openbox.log");
}

double FramedDisplay::ServerCpuSeconds() const
{
    // /proc/<pid>/stat: the 14th and 15th fields, after the name in brackets
    // (which may hold spaces), are the user and system clock ticks.
    std::ifstream in("/proc/" + std::to_string(server_.Pid()) + "/stat");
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

}  // namespace orrindale::test
