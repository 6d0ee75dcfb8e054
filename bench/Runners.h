#pragma once
// The tools the benchmark measures, each run on the same local nginx (Site)
// as a configuration says, each run checked for what it saved or walked.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Configurations.h"
#include "DelayProxy.h"
#include "Files.h"
#include "FramedDisplay.h"
#include "Results.h"
#include "Site.h"

namespace orrindale::bench {

class Runners {
public:
    // Starts nginx, the X server the configurations need and a delaying proxy
    // for each round trip, and writes the tools' scripts and lists.
    Runners(const Options& options, const std::vector<Config>& configs);

    const Site& Host() const { return site_; }
    // The X server's display name, or an empty text when none runs.
    std::string Display() const { return display_ ? display_->Name() : std::string(); }
    // Each round trip's proxy port.
    std::vector<std::pair<long long, unsigned>> Proxies() const;

    // One run of the program built as run (an orrindale_bench_run).
    Sample Program(const Config& config, const std::filesystem::path& run);
    // One run of the Win32 program under wine (Options::win32 and ::wine).
    Sample Win32Program(const Config& config);
    Sample Curl(const Config& config);
    Sample Wget();
    // The ceiling of a sequential client on this range: wrk over one
    // connection, walking the run's own addresses in order (WalkScript).
    Sample Wrk(const Config& config);
    // What saving the range's pictures costs with nothing else: for every
    // picture the program's own file work (the write, then the existence
    // check) from memory into the folder as the configuration finds it (over
    // a full one, every write replaces), in this process. The walk answers
    // without saving anything, so a sequential client that saves what it
    // gets can at best take the walk's time and this one's together.
    Sample SaveAlone(const Config& config);

private:
    std::uint16_t PortOf(const Config& config) const;
    std::string UrlOf(const Config& config, std::string_view path) const;
    std::filesystem::path ScriptOf(const Config& config) const;
    // The end of what the tools wrote to their standard error, for a failure's message.
    std::string ToolsLogTail() const;
    // The folder as the configuration's run finds it.
    void PrepareFolder(const Config& config);

    const Options& options_;
    test::TempFolder work_{"orrindale-bench"};
    Site site_;
    std::unique_ptr<test::FramedDisplay> display_;
    std::map<long long, std::unique_ptr<DelayProxy>> proxies_;
    std::filesystem::path errorLog_;
    std::filesystem::path output_;
    std::filesystem::path list_;
};

}  // namespace orrindale::bench
