#pragma once
#include <sys/types.h>

#include <string>

#include "Files.h"

namespace orrindale::bench {

// An X server of the benchmark's own (Xvfb, on a display number it picks
// itself among the free ones) with a framing window manager (openbox) on it,
// as a user's desktop would run the program's window: started by the
// constructor, which throws when either does not come up, and ended by the
// destructor. Xvfb takes no connection from beyond this machine.
class FramedDisplay {
public:
    FramedDisplay();
    FramedDisplay(const FramedDisplay&) = delete;
    FramedDisplay& operator=(const FramedDisplay&) = delete;

    // ":<number>", for DISPLAY.
    const std::string& Name() const { return name_; }
    // The CPU seconds (user + system) the X server has used so far: what
    // drawing the window costs beyond the program's own process.
    double ServerCpuSeconds() const;

private:
    // A child process, ended and reaped when this goes.
    struct Child {
        pid_t pid = -1;
        Child() = default;
        Child(const Child&) = delete;
        Child& operator=(const Child&) = delete;
        ~Child();
    };

    test::TempFolder home_{"orrindale-bench-x11"};
    Child server_;
    Child windowManager_;  // after the server: it goes first
    std::string name_;
};

}  // namespace orrindale::bench
