// The benchmark: the program's run against the tools people use instead, on
// the same local nginx, in alternating rounds, in each of the ways a user
// runs it: under the offscreen platform and under a real X server with a
// window manager, into an empty folder and over one that already holds every
// picture, on loopback and over a short emulated round trip. bench/run.sh
// builds and starts it.
//
//   orrindale_bench [--appids N] [--short-appids N] [--rounds R] [--core]
//                   [--platforms offscreen,xcb] [--folders empty,full] [--rtt-ms 0,2]
//                   [--tools program,curl,wget,wrk,save,baseline,win32] [--full] [--wrap "COMMAND ..."]
//                   [--baseline RUN] [--win32 RUN.exe --wine "COMMAND ..."]
//
// Every combination of the platforms, folder states and round trips is a
// configuration; each round runs every configuration's tools. A round trip
// above 0 goes through a delaying proxy of the benchmark's own, over
// --short-appids appids (default 4,000). --full walks the program's default
// range 1..999999, the program, wrk and the saving alone only, once, offscreen,
// into an empty folder, on loopback (unless the options say otherwise).
// --wrap puts a command in front of the program's run, e.g. --wrap "perf
// record -g -o /tmp/run.perf --". --baseline names another build's
// orrindale_bench_run, which then runs as a column of its own beside the
// program, for an A/B within one run. --win32 names the Windows build's
// orrindale_bench_run.exe and --wine the command that runs it under wine on
// a display: the Win32 program then runs as a column of its own, on the same
// nginx and folder, and the report gives its rate over the program's.
//
// The parts: Configurations (the options and the ways the program is run),
// Runners (the program and its peers, each run checked), Results (the
// measurements and the ratios between columns), Report (what is printed),
// Statistics (the median and spread every measure program uses).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Configurations.h"
#include "ProcessFigures.h"
#include "Report.h"
#include "Results.h"
#include "Runners.h"

namespace orrindale::bench {
namespace {

// Runs every round of every configuration's tools, printing each
// measurement as it comes, then the tables and the summary.
void Run(const Options& options)
{
    const std::vector<Config> configs = Configs(options);
    Runners runners(options, configs);
    Results results(options.core);
    PrintSetUp(options.appids, Site::PicturesIn(1, options.appids), runners.Host().PictureOf(5).size(),
               runners.Host().Port(), runners.Display(), runners.Proxies());
    const auto programRun = ExecutableFolder() / "orrindale_bench_run";
    for (int round = 0; round < options.rounds; ++round) {
        for (std::size_t c = 0; c < configs.size(); ++c) {
            const Config& config = configs[c];
            const std::vector<std::string> tools = ToolsOf(options, configs, c);
            // Each round starts with another tool, so none always runs first.
            for (std::size_t k = 0; k < tools.size(); ++k) {
                const std::string& tool = tools[(k + static_cast<std::size_t>(round)) % tools.size()];
                const auto record = [&](const std::string& label, const Sample& sample) {
                    results.Add(c, label, sample);
                    PrintSample(round, config, label, sample);
                };
                if (tool == "program")
                    record(results.ProgramLabel(), runners.Program(config, programRun));
                else if (tool == "baseline")
                    record(kBaseline, runners.Program(config, options.baseline));
                else if (tool == "win32")
                    record(kWin32, runners.Win32Program(config));
                else if (tool == "curl")
                    record(kCurl, runners.Curl(config));
                else if (tool == "wget")
                    record(kWget, runners.Wget());
                else if (tool == "wrk")
                    record(kWalk, runners.Wrk(config));
                else if (tool == "save")
                    record(kSave, runners.SaveAlone(config));
                else
                    Usage(("unknown tool " + tool).c_str());
            }
        }
    }
    for (std::size_t c = 0; c < configs.size(); ++c)
        PrintConfiguration(results, configs, c, !options.core);
    PrintSummary(results, configs);
}

}  // namespace
}  // namespace orrindale::bench

int main(int argc, char** argv)
{
    try {
        orrindale::bench::Run(orrindale::bench::Parse(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
