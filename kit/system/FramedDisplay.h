#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Process.h"

namespace orrindale::test {

// An X server of our own (Xvfb, on a display number it picks itself among the
// free ones, so that runs side by side never share one) with one screen of
// the given size, and a window manager that frames windows on it (openbox,
// with settings and caches of its own), as a user's desktop would run the
// program's window. Started by the constructor, which throws when either
// does not come up, and ended by the destructor. Xvfb takes no connection
// from beyond this machine.
class FramedDisplay {
public:
    explicit FramedDisplay(int width = 1280, int height = 1024);
    FramedDisplay(const FramedDisplay&) = delete;
    FramedDisplay& operator=(const FramedDisplay&) = delete;

    // ":<number>", for DISPLAY.
    const std::string& Name() const { return name_; }
    // The variables a program on this display runs with: DISPLAY, and the
    // home and XDG folders the window manager has.
    std::vector<std::pair<std::string, std::string>> Environment() const;
    // The variables it runs without: another display server's and the
    // session bus of the desktop this runs on.
    static std::vector<std::string> UnsetVariables() { return {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}; }
    // What the X server and the window manager said, for a failure's message.
    std::string Log() const;
    // The CPU seconds (user + system) the X server has used so far: what
    // drawing a window costs beyond the program's own process.
    double ServerCpuSeconds() const;

private:
    // Made first and removed last: the servers' files are in it.
    struct Home {
        Home();
        ~Home();
        Home(const Home&) = delete;
        Home& operator=(const Home&) = delete;
        std::filesystem::path path;
    } home_;
    std::string name_;
    BackgroundProcess server_;
    BackgroundProcess windowManager_;  // after the server: it goes first
};

}  // namespace orrindale::test
