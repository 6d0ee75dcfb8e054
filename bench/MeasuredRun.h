#pragma once
// What the measured run of either program (ProgramRun.cpp, Qt's; and
// ProgramRunWindows.cpp, the Win32 program's) shares: its command line, the
// line it waits for, and the window of its core-only run.
//
//   orrindale_bench_run PORT FROM TO FOLDER [window|core]
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "HeaderPicture.h"
#include "WindowOperations.h"

namespace orrindale::bench {

inline constexpr std::string_view kCompleted = "Completed with ";

struct MeasuredRunArguments {
    std::uint16_t port = 0;
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::string folder;
    bool core = false;

    // The arguments, or none (after the usage line) when there are too few.
    static std::optional<MeasuredRunArguments> Read(int argc, char** argv)
    {
        if (argc < 5) {
            std::fprintf(stderr, "usage: %s PORT FROM TO FOLDER [window|core]\n", argv[0]);
            return std::nullopt;
        }
        MeasuredRunArguments arguments;
        arguments.port = static_cast<std::uint16_t>(std::atoi(argv[1]));
        arguments.from = std::atoi(argv[2]);
        arguments.to = std::atoi(argv[3]);
        arguments.folder = argv[4];
        arguments.core = argc > 5 && std::string_view(argv[5]) == "core";
        return arguments;
    }
};

// The count in a "Completed with <count> images downloaded" line.
inline long CountIn(std::string_view line)
{
    return std::strtol(std::string(line.substr(kCompleted.size())).c_str(), nullptr, 10);
}

// The window's part in the core-only run: carries out nothing, keeps the last line.
class CountingWindow : public WindowOperations {
public:
    explicit CountingWindow(const MeasuredRunArguments& arguments) : arguments_(arguments) {}

    std::string last;

    std::int32_t ReadFrom() override { return arguments_.from; }
    std::int32_t ReadTo() override { return arguments_.to; }
    std::string ReadFolder() override { return arguments_.folder; }
    void SetProgressRange(std::int32_t, std::int32_t) override {}
    void SetProgressPosition(std::int32_t) override {}
    void SetProgressStep(std::int32_t) override {}
    void StepProgress() override {}
    void AppendLine(std::string_view line) override { last.assign(line); }
    void AppendLineAndCount(std::string_view line, std::atomic<std::int32_t>& count) override
    {
        last.assign(line);
        ++count;
    }
    void ShowPicture(const HeaderPicture&) override {}
    bool StopRequested() override { return false; }

private:
    const MeasuredRunArguments& arguments_;
};

}  // namespace orrindale::bench
