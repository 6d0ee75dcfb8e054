// The preview's decode, picture by picture: the window thread's time for
// showing and painting each picture and the peak memory it took, for this
// build and, with --baseline, another build's preview_paint beside it, in
// alternating rounds of fresh processes.
//
//   preview_measure [--rounds R (5)] [--baseline OTHER/preview_paint]
//
// The pictures are made here with libjpeg: a store-sized picture, a large
// progressive photo, and pictures of a few hundred bytes whose headers claim
// far more than they hold.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Files.h"
#include "JpegFixtures.h"
#include "Process.h"
#include "ProcessFigures.h"
#include "Statistics.h"

namespace orrindale::bench {
namespace {

namespace fs = std::filesystem;

// One row of the report. The name is both the row's label and what a failure message quotes.
struct Case {
    std::string name;
    // The same path may stand here more than once; each entry is a picture of its own to the
    // child.
    std::vector<std::string> files;  // shown one after another in one process
};

// What one process reported: the longest picture and the peak over all.
struct Figures {
    // Each figure is a maximum taken on its own, so the wall and CPU times may come from different
    // pictures of the same process.
    double wallMs = 0;
    double cpuMs = 0;
    double peakMb = 0;
};

// Runs the program once in a new process, so one case's peak memory cannot carry over into the
// next. A nonzero exit throws instead of returning figures, which keeps a failed run out of the
// medians.
Figures Paint(const std::string& program, const Case& c, const fs::path& errorLog)
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.files.begin(), c.files.end());
    const test::ProcessResult result = test::RunProcess(argv, errorLog);
    if (result.exitCode != 0)
        throw std::runtime_error(program + " failed on " + c.name + " (exit " + std::to_string(result.exitCode) +
                                 "), see " + errorLog.string());
    Figures figures;
    std::istringstream lines(result.output);
    double wall = 0, cpu = 0;
    long peakKb = 0;
    // Reads one triple per picture and stops at the end of the output or at the first text that is
    // not a number. The lines "3.2 3.0 2048" and "4.1 2.9 3072" give 4.1 ms wall, 3.0 ms CPU and
    // 3.0 MB.
    while (lines >> wall >> cpu >> peakKb) {
        figures.wallMs = std::max(figures.wallMs, wall);
        figures.cpuMs = std::max(figures.cpuMs, cpu);
        // The child reports its peak so far, so later pictures can only hold or raise it. The
        // division turns kB into MB of 1024 kB.
        figures.peakMb = std::max(figures.peakMb, static_cast<double>(peakKb) / 1024);
    }
    return figures;
}

[[noreturn]] void Usage(const char* message)
{
    std::cerr << message << "\nusage: preview_measure [--rounds R] [--baseline OTHER/preview_paint]\n";
    std::exit(2);
}

}  // namespace
}  // namespace orrindale::bench

int main(int argc, char** argv)
{
    using namespace orrindale;
    using namespace orrindale::bench;
    int rounds = 5;
    std::string baseline;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, fails the bounds test and ends in Usage as an
        // unknown argument.
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (arg == "--baseline" && i + 1 < argc)
            baseline = fs::absolute(argv[++i]).string();
        else
            Usage(("unknown argument " + arg).c_str());
    }
    // Text that is not a number becomes 0 in atoi and is caught here as well. Past this point
    // every case has at least one sample per program for the medians.
    if (rounds <= 0)
        Usage("--rounds needs a positive number");

    test::TempFolder folder("orrindale-preview-measure");
    const auto save = [&](const std::string& name, const Bytes& jpeg) {
        test::WriteFile(folder.Path() / name, jpeg);
        return folder.File(name);
    };
    const std::string store = save("store.jpg", test::MakeTexturedJpeg(460, 215, test::JpegKind::Baseline, 1));
    const std::string photo = save("photo.jpg", test::MakeTexturedJpeg(1920, 1080, test::JpegKind::Progressive, 2));
    // The claimed size is what would cost memory: 8192 x 8192 is 67,108,864 pixels, or 256 MB at
    // four bytes each, if it were decoded in full.
    const std::string bomb = save("bomb8192.jpg", test::MakeClaimingJpeg(8192, 8192));
    const std::string giant = save("bomb65500.jpg", test::MakeClaimingJpeg(65500, 65500));
    const std::string giantBaseline =
        save("baseline65500.jpg", test::MakeClaimingJpeg(65500, 65500, test::JpegKind::Baseline));
    // The pair of bombs runs in one process, so comparing its peak with the single bomb's shows
    // whether a second picture adds to the memory held.
    const std::vector<Case> cases = {
        {"460x215 baseline (store-sized)", {store}},  {"1920x1080 progressive", {photo}},
        {"8192x8192 progressive 4:4:4 bomb", {bomb}}, {"two 8192x8192 bombs in a row", {bomb, bomb}},
        {"65500x65500 progressive bomb", {giant}},    {"65500x65500 baseline bomb", {giantBaseline}},
    };
    std::printf("picture sizes: store %zu B, photo %zu B, 8192 bomb %zu B, 65500 bombs %zu B and %zu B\n",
                fs::file_size(store), fs::file_size(photo), fs::file_size(bomb), fs::file_size(giant),
                fs::file_size(giantBaseline));

    const std::string self = (ExecutableFolder() / "preview_paint").string();
    // The order fixes the columns: index 0 is this build, index 1 the baseline when one is given.
    std::vector<std::string> programs = {self};
    if (!baseline.empty())
        programs.push_back(baseline);
    const fs::path errorLog = folder.Path() / "errors.log";

    // samples[case][program] over the rounds; the programs alternate within a round.
    std::vector<std::vector<std::vector<Figures>>> samples(cases.size(),
                                                           std::vector<std::vector<Figures>>(programs.size()));
    for (int round = 0; round < rounds; ++round)
        for (std::size_t c = 0; c < cases.size(); ++c)
            for (std::size_t k = 0; k < programs.size(); ++k) {
                // Rotates who goes first: with two programs, round 0 runs 0 then 1 and round 1
                // runs 1 then 0, so neither always gains from following the other. With one
                // program the index stays 0.
                const std::size_t p = (k + static_cast<std::size_t>(round)) % programs.size();
                samples[c][p].push_back(Paint(programs[p], cases[c], errorLog));
            }

    std::printf("\nmedian of %d rounds; time: the longest picture's show and paint on the window thread,\n"
                "wall (CPU); memory: the process's peak resident growth over all its pictures\n\n",
                rounds);
    std::printf("%-34s %22s %9s", "picture", "this build ms", "MB");
    if (programs.size() > 1)
        std::printf(" %22s %9s", "baseline ms", "MB");
    std::printf("\n");
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::printf("%-34s", cases[c].name.c_str());
        for (std::size_t p = 0; p < programs.size(); ++p) {
            // Each figure gets its own median over the rounds, so the three printed together need
            // not come from one round.
            std::vector<double> wall, cpu, peak;
            for (const Figures& f : samples[c][p]) {
                wall.push_back(f.wallMs);
                cpu.push_back(f.cpuMs);
                peak.push_back(f.peakMb);
            }
            // The two times are joined first so that they can be padded as one 22-character column
            // under the header.
            char time[64];
            std::snprintf(time, sizeof time, "%.2f (%.2f)", Median(wall), Median(cpu));
            std::printf(" %22s %9.1f", time, Median(peak));
        }
        std::printf("\n");
    }
    return 0;
}
