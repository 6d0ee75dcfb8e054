// The benchmark: the program's run against the tools people use instead, on
// the same local nginx, in alternating rounds, in each of the ways a user
// runs it: under the offscreen platform and under a real X server with a
// window manager, into an empty folder and over one that already holds every
// picture, on loopback and over a short emulated round trip. bench/run.sh
// builds and starts it.
//
//   orrindale_bench [--appids N] [--short-appids N] [--rounds R] [--core]
//                   [--platforms offscreen,xcb] [--folders empty,full] [--rtt-ms 0,2]
//                   [--tools program,curl,wget,wrk,save,baseline] [--full] [--wrap "COMMAND ..."]
//                   [--baseline RUN]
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
// program, for an A/B within one run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "CpuTime.h"
#include "Decimal.h"
#include "DelayProxy.h"
#include "Files.h"
#include "FramedDisplay.h"
#include "HeaderPicture.h"
#include "PictureFile.h"
#include "HeaderPictures.h"
#include "NginxServer.h"
#include "Process.h"
#include "Site.h"
#include "StoreAddress.h"

namespace orrindale::bench {
namespace {

namespace fs = std::filesystem;

struct Options {
    std::int64_t appids = 20000;
    std::int64_t shortAppids = 4000;  // over an emulated round trip
    int rounds = 3;
    bool roundsGiven = false;
    bool core = false;  // the program's column runs the core alone
    std::vector<std::string> tools = {"program", "curl", "wget", "wrk", "save"};
    bool toolsGiven = false;
    std::vector<std::string> platforms = {"offscreen", "xcb"};
    std::vector<std::string> folders = {"empty", "full"};
    std::vector<long long> rttMs = {0, 2};
    bool configsGiven = false;
    bool full = false;
    std::vector<std::string> wrap;  // a command the program's run is started under
    std::string baseline;           // another build's orrindale_bench_run
};

// One way the program is run: a platform, the folder's state, a round trip.
struct Config {
    std::string platform;     // offscreen or xcb (Xvfb with openbox)
    bool fullFolder = false;  // the folder already holds every picture: every write replaces
    long long rttMs = 0;      // 0: loopback
    std::int64_t appids = 0;

    std::string Label() const
    {
        return platform + ", " + (fullFolder ? "full folder" : "empty folder") + ", " +
               (rttMs == 0 ? std::string("loopback") : std::to_string(rttMs) + " ms round trip") + ", " +
               std::to_string(appids) + " appids";
    }
};

// One measurement of one tool.
struct Sample {
    double rate = 0;        // appids per second
    double cpuSeconds = 0;  // the whole process, start-up included
    long peakRssKb = 0;
    double stallMs = -1;  // the program's longest event-loop stall
    double stallAt = 0;   // ... and when it ended, in seconds after Start
    // CPU time of the walk itself, every thread, user + system: the program's
    // from Start to its last line, a peer's whole process.
    double walkCpuSeconds = 0;
    double windowCpuSeconds = 0;  // the program's window thread's share of it
    // The program's context switches over the walk, voluntary and not: the
    // window's thread, and the others (the worker); -1 when the run does not
    // say (an older build).
    long switches[4] = {-1, -1, -1, -1};
    double serverCpuSeconds = -1;  // the X server's CPU during the program's run, under xcb
};

[[noreturn]] void Usage(const char* message)
{
    std::cerr
        << message
        << "\nusage: orrindale_bench [--appids N] [--short-appids N] [--rounds R] [--core]\n"
           "                       [--platforms offscreen,xcb] [--folders empty,full] [--rtt-ms 0,2]\n"
           "                       [--tools program,curl,wget,wrk,save,baseline] [--full] [--wrap \"COMMAND ...\"]\n"
           "                       [--baseline RUN]\n";
    std::exit(2);
}

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    std::istringstream list(text);
    for (std::string part; std::getline(list, part, ',');)
        parts.push_back(part);
    return parts;
}

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage(("missing value after " + arg).c_str());
            return argv[++i];
        };
        // A number that does not read is refused with the usage, not left to an exception.
        const auto read = [&](const std::string& text) -> long long {
            const auto number = ReadDecimal<long long>(text);
            if (!number)
                Usage((arg + " takes whole numbers, not \"" + text + "\"").c_str());
            return *number;
        };
        const auto number = [&]() -> long long { return read(value()); };
        const auto among = [&](const std::vector<std::string>& allowed) {
            std::vector<std::string> chosen = Split(value());
            for (const std::string& c : chosen)
                if (std::find(allowed.begin(), allowed.end(), c) == allowed.end())
                    Usage((arg + " does not know \"" + c + "\"").c_str());
            options.configsGiven = true;
            return chosen;
        };
        if (arg == "--appids")
            options.appids = number();
        else if (arg == "--short-appids")
            options.shortAppids = number();
        else if (arg == "--rounds")
            options.rounds = static_cast<int>(std::min<long long>(number(), 1'000'000)), options.roundsGiven = true;
        else if (arg == "--core")
            options.core = true;
        else if (arg == "--full")
            options.full = true;
        else if (arg == "--baseline")
            options.baseline = value();
        else if (arg == "--platforms")
            options.platforms = among({"offscreen", "xcb"});
        else if (arg == "--folders")
            options.folders = among({"empty", "full"});
        else if (arg == "--rtt-ms") {
            options.rttMs.clear();
            for (const std::string& ms : Split(value()))
                options.rttMs.push_back(read(ms));
            options.configsGiven = true;
        } else if (arg == "--wrap") {
            std::istringstream words(value());
            for (std::string word; words >> word;)
                options.wrap.push_back(word);
        } else if (arg == "--tools") {
            options.tools = Split(value());
            options.toolsGiven = true;
        } else
            Usage(("unknown argument " + arg).c_str());
    }
    if (options.full) {
        options.appids = 999999;
        if (!options.roundsGiven)
            options.rounds = 1;
        if (!options.toolsGiven)
            options.tools = {"program", "wrk", "save"};
        if (!options.configsGiven) {
            options.platforms = {"offscreen"};
            options.folders = {"empty"};
            options.rttMs = {0};
        }
    }
    if (!options.baseline.empty() && !options.toolsGiven)
        options.tools.push_back("baseline");
    if (options.appids < 2 || options.appids > 999999 || options.shortAppids < 2 ||
        options.shortAppids > options.appids || options.rounds < 1)
        Usage("appids must lie in 2..999999, short appids in 2..appids, rounds be positive");
    if (options.platforms.empty() || options.folders.empty() || options.rttMs.empty())
        Usage("no configuration to run");
    for (const long long ms : options.rttMs)
        if (ms < 0 || ms > 1000)
            Usage("round trips lie in 0..1000 ms");
    return options;
}

std::vector<Config> Configs(const Options& options)
{
    std::vector<Config> configs;
    for (const long long rtt : options.rttMs)
        for (const std::string& folder : options.folders)
            for (const std::string& platform : options.platforms)
                configs.push_back({platform, folder == "full", rtt, rtt == 0 ? options.appids : options.shortAppids});
    return configs;
}

// An empty folder at path, whatever was there.
void EmptyFolder(const fs::path& path)
{
    fs::remove_all(path);
    fs::create_directories(path);
}

std::size_t CountFiles(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Checks that folder holds "<appid>.jpg" for every picture of 1..appids, byte
// for byte as served, and nothing else.
void VerifyPictures(const std::string& tool, const fs::path& folder, const Site& site, std::int64_t appids)
{
    const auto expected = static_cast<std::size_t>(Site::PicturesIn(1, appids));
    if (const std::size_t files = CountFiles(folder); files != expected)
        throw std::runtime_error(tool + " left " + std::to_string(files) + " files, not " + std::to_string(expected));
    for (std::int64_t appid = 5; appid <= appids; appid += 5)
        if (test::ReadFile(folder / (std::to_string(appid) + ".jpg")) != site.PictureOf(appid))
            throw std::runtime_error(tool + " saved appid " + std::to_string(appid) + " wrong");
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "median (min–max)" of values, each scaled by scale.
std::string Spread(const std::vector<double>& values, double scale, int decimals)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, Median(values) * scale, decimals, *low * scale,
                  decimals, *high * scale);
    return text;
}

// wrk's script for the walking ceiling: one connection asks for the header
// of every appid of 1..last in order, one request at a time, like the run,
// and ends wrk once the last answer is in. It prints the walk's time, from
// the first request to the last answer, and what wrk counted.
std::string WalkScript(std::int64_t last)
{
    std::string script = R"lua(-- Walks the header of every appid of 1..last in order over wrk's one
-- connection, one request at a time, with the program's own headers.
local ffi = require("ffi")
ffi.cdef[[
typedef struct { long tv_sec; long tv_nsec; } orrindale_timespec;
int clock_gettime(int clock, orrindale_timespec* now);
unsigned long pthread_self(void);
int pthread_kill(unsigned long thread, int signal);
]]
local function microseconds()
    local now = ffi.new("orrindale_timespec")
    ffi.C.clock_gettime(1, now) -- CLOCK_MONOTONIC
    return tonumber(now.tv_sec) * 1e6 + tonumber(now.tv_nsec) / 1e3
end
local headers = { ["Accept"] = "text/html, */*", ["User-Agent"] = "Mozilla/3.0 (compatible; Indy Library)" }
local appid, started = 0, 0
local main = nil
-- wrk calls init, and then request once to look at it, on its main thread;
-- only the requests its worker thread makes are sent.
init = function(args)
    main = ffi.C.pthread_self()
end
request = function()
    if ffi.C.pthread_self() == main then
        return wrk.format("GET", "/", headers)
    end
    appid = appid + 1
    if appid == 1 then
        started = microseconds()
    elseif appid > LAST then
        -- Asked for the next request, wrk has the last answer: the walk is
        -- done. The request returned here is sent but never read; SIGINT
        -- ends wrk's wait for its duration.
        io.write(string.format("walk_microseconds=%d\n", microseconds() - started))
        io.flush()
        wrk.thread:stop()
        ffi.C.pthread_kill(main, 2)
        appid = LAST
    end
    return wrk.format("GET", "PATH_PREFIX" .. appid .. "PATH_SUFFIX", headers)
end
done = function(summary, latency, requests)
    local e = summary.errors
    io.write(string.format("completed=%d status_errors=%d other_errors=%d\n", summary.requests, e.status,
        e.connect + e.read + e.write + e.timeout))
end
)lua";
    const auto fill = [&script](std::string_view name, std::string_view value) {
        for (std::size_t at; (at = script.find(name)) != std::string::npos;)
            script.replace(at, name.size(), value);
    };
    fill("PATH_PREFIX", store::kHeaderPathPrefix);
    fill("PATH_SUFFIX", store::kHeaderPathSuffix);
    fill("LAST", std::to_string(last));
    return script;
}

// Fills folder with every picture of 1..appids as a run would have left it:
// a re-run over it replaces each one.
void FillFolder(const fs::path& folder, const Site& site, std::int64_t appids)
{
    EmptyFolder(folder);
    for (std::int64_t appid = 5; appid <= appids; appid += 5)
        test::WriteFile(folder / (std::to_string(appid) + ".jpg"), site.PictureOf(appid));
}

class Bench {
public:
    explicit Bench(const Options& options)
        : options_(options),
          configs_(Configs(options)),
          site_(options.appids),
          errorLog_(work_.Path() / "tools.log"),
          output_(work_.Path() / "out"),
          list_(work_.Path() / "addresses.txt")
    {
        for (const Config& config : configs_) {
            if (config.platform == "xcb" && !display_ && !options_.core)
                display_ = std::make_unique<FramedDisplay>();
            if (config.rttMs > 0 && !proxies_.count(config.rttMs))
                proxies_[config.rttMs] =
                    std::make_unique<DelayProxy>(site_.Port(), std::chrono::microseconds(config.rttMs * 500));
            const fs::path script = work_.Path() / ("walk-" + std::to_string(config.appids) + ".lua");
            std::ofstream(script) << WalkScript(config.appids);
        }
        if (!Runs("wget"))
            return;
        std::ofstream list(list_);
        for (std::int64_t appid = 1; appid <= options_.appids; ++appid)
            list << site_.Url(store::HeaderPath(appid)) << '\n';
    }

    void Run()
    {
        const std::int64_t pictures = Site::PicturesIn(1, options_.appids);
        std::printf("Range 1..%lld: %lld pictures (%zu bytes for appid 5), %lld answers 404; nginx on port %u\n",
                    static_cast<long long>(options_.appids), static_cast<long long>(pictures),
                    site_.PictureOf(5).size(), static_cast<long long>(options_.appids - pictures), site_.Port());
        if (display_)
            std::printf("X server: Xvfb with openbox on display %s\n", display_->Name().c_str());
        for (const auto& [rtt, proxy] : proxies_)
            std::printf("%lld ms round trip: a delaying proxy on port %u\n", rtt, proxy->Port());
        for (int round = 0; round < options_.rounds; ++round) {
            for (std::size_t c = 0; c < configs_.size(); ++c) {
                const Config& config = configs_[c];
                const std::vector<std::string> tools = ToolsOf(config);
                // Each round starts with another tool, so none always runs first.
                for (std::size_t k = 0; k < tools.size(); ++k) {
                    const std::string& tool = tools[(k + static_cast<std::size_t>(round)) % tools.size()];
                    if (tool == "program")
                        Record(round, c, ProgramLabel(), Program(config, ExecutableFolder() / "orrindale_bench_run"));
                    else if (tool == "baseline")
                        Record(round, c, kBaseline, Program(config, options_.baseline));
                    else if (tool == "curl")
                        Record(round, c, "curl -f, globbing", Curl(config));
                    else if (tool == "wget")
                        Record(round, c, "wget -i", Wget());
                    else if (tool == "wrk")
                        Record(round, c, kWalk, Wrk(config));
                    else if (tool == "save")
                        Record(round, c, kSave, SaveAlone(config));
                    else
                        Usage(("unknown tool " + tool).c_str());
                }
            }
        }
        for (std::size_t c = 0; c < configs_.size(); ++c)
            Report(c);
        Summary();
    }

private:
    static constexpr const char* kWalk = "wrk, walking the range";
    static constexpr const char* kBaseline = "baseline build";
    static constexpr const char* kSave = "saving alone";

    bool Runs(const std::string& tool) const
    {
        return std::find(options_.tools.begin(), options_.tools.end(), tool) != options_.tools.end();
    }

    // The tools of a configuration: curl and wget only in the first one
    // (their figures do not depend on the window), the saving alone only on
    // loopback (the round trip does not change it).
    std::vector<std::string> ToolsOf(const Config& config) const
    {
        std::vector<std::string> tools;
        for (const std::string& tool : options_.tools) {
            if ((tool == "curl" || tool == "wget") && &config != &configs_.front())
                continue;
            if (tool == "save" && config.rttMs != 0)
                continue;
            if ((tool == "curl" || tool == "wget") && (config.fullFolder || config.rttMs != 0))
                continue;
            tools.push_back(tool);
        }
        return tools;
    }

    std::uint16_t PortOf(const Config& config) const
    {
        return config.rttMs == 0 ? site_.Port() : proxies_.at(config.rttMs)->Port();
    }

    std::string UrlOf(const Config& config, std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(PortOf(config)) + std::string(path);
    }

    // The end of what the tools wrote to their standard error, for a failure's message.
    std::string ToolsLogTail() const
    {
        std::ifstream in(errorLog_, std::ios::binary);
        const std::string log{std::istreambuf_iterator<char>(in), {}};
        return "\n" + log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    }

    std::string ProgramLabel() const { return options_.core ? "program (core only)" : "program"; }

    // The folder as the configuration's run finds it.
    void PrepareFolder(const Config& config)
    {
        if (config.fullFolder)
            FillFolder(output_, site_, config.appids);
        else
            EmptyFolder(output_);
    }

    // One run of the program built as run (an orrindale_bench_run).
    Sample Program(const Config& config, const fs::path& run)
    {
        PrepareFolder(config);
        std::vector<std::string> command = options_.wrap;
        command.insert(command.end(), {"env", "QT_QPA_PLATFORM=" + config.platform});
        if (display_)
            command.push_back("DISPLAY=" + display_->Name());
        command.insert(command.end(), {run.string(), std::to_string(PortOf(config)), "1", std::to_string(config.appids),
                                       output_.string(), options_.core ? "core" : "window"});
        const bool x11 = display_ && config.platform == "xcb";
        const double serverCpuBefore = x11 ? display_->ServerCpuSeconds() : 0;
        const ProcessResult r = RunProcess(command, errorLog_);
        const double serverCpu = x11 ? display_->ServerCpuSeconds() - serverCpuBefore : -1;
        double seconds = 0, stall = 0, stallAt = 0, cpu = 0, windowCpu = 0;
        long count = 0;
        if (r.exitCode != 0 ||
            std::sscanf(r.output.c_str(), "seconds=%lf count=%ld stall_ms=%lf stall_at=%lf cpu=%lf window_cpu=%lf",
                        &seconds, &count, &stall, &stallAt, &cpu, &windowCpu) != 6)
            throw std::runtime_error("the program's run did not complete: " + r.output + ToolsLogTail());
        if (count != Site::PicturesIn(1, config.appids))
            throw std::runtime_error("the program reported " + std::to_string(count) + " pictures");
        VerifyPictures("the program", output_, site_, config.appids);
        Sample sample{
            static_cast<double>(config.appids) / seconds, r.cpuSeconds, r.peakRssKb, stall, stallAt, cpu, windowCpu};
        sample.serverCpuSeconds = serverCpu;
        if (const auto at = r.output.find("switches="); at != std::string::npos)
            std::sscanf(r.output.c_str() + at, "switches=%ld,%ld,%ld,%ld", &sample.switches[0], &sample.switches[1],
                        &sample.switches[2], &sample.switches[3]);
        return sample;
    }

    Sample Curl(const Config& config)
    {
        EmptyFolder(output_);
        // One process, one handle, the URLs one after another; a 404 writes no
        // file and (with -f) costs curl its connection.
        const ProcessResult r =
            RunProcess({"curl", "-s", "-f",
                        UrlOf(config, std::string(store::kHeaderPathPrefix) + "[1-" + std::to_string(config.appids) +
                                          "]" + std::string(store::kHeaderPathSuffix)),
                        "-o", (output_ / "#1.jpg").string()},
                       errorLog_);
        if (r.exitCode != 0 && r.exitCode != 22)  // 22: the last address answered 404
            throw std::runtime_error("curl failed with " + std::to_string(r.exitCode));
        VerifyPictures("curl", output_, site_, config.appids);
        return {static_cast<double>(config.appids) / r.wallSeconds, r.cpuSeconds, r.peakRssKb, -1, 0, r.cpuSeconds};
    }

    Sample Wget()
    {
        EmptyFolder(output_);
        // wget keeps the path's folders (-x -nH): every picture is called
        // header.jpg, and in one folder wget would look for a free name
        // "header.jpg.<n>" by trying each n, a cost growing with every file.
        // Its list holds the whole range on loopback: it runs only there.
        const ProcessResult r =
            RunProcess({"wget", "-q", "-x", "-nH", "-P", output_.string(), "-i", list_.string()}, errorLog_);
        if (r.exitCode != 0 && r.exitCode != 8)  // 8: the server answered some with an error
            throw std::runtime_error("wget failed with " + std::to_string(r.exitCode));
        std::size_t files = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(output_))
            files += entry.is_regular_file() ? 1 : 0;
        if (files != static_cast<std::size_t>(Site::PicturesIn(1, options_.appids)))
            throw std::runtime_error("wget left " + std::to_string(files) + " files");
        return {static_cast<double>(options_.appids) / r.wallSeconds, r.cpuSeconds, r.peakRssKb, -1, 0, r.cpuSeconds};
    }

    // The ceiling of a sequential client on this range: wrk over one
    // connection, walking the run's own addresses in order (WalkScript).
    Sample Wrk(const Config& config)
    {
        // Ample time for the walk; the script ends wrk as soon as it is done.
        const std::int64_t limit = 60 + config.appids / 100 + config.appids * config.rttMs / 500;
        const fs::path script = work_.Path() / ("walk-" + std::to_string(config.appids) + ".lua");
        const ProcessResult r = RunProcess(
            {"wrk", "-t1", "-c1", "-d" + std::to_string(limit) + "s", "-s", script.string(), UrlOf(config, "/")},
            errorLog_);
        std::smatch time, counts;
        static const std::regex walkTime(R"(walk_microseconds=(\d+))");
        static const std::regex walkCounts(R"(completed=(\d+) status_errors=(\d+) other_errors=(\d+))");
        if (r.exitCode != 0 || !std::regex_search(r.output, time, walkTime) ||
            !std::regex_search(r.output, counts, walkCounts))
            throw std::runtime_error("wrk did not walk the range: " + r.output + ToolsLogTail());
        // Every appid answered once, those without a picture with a failure status.
        const std::int64_t missing = config.appids - Site::PicturesIn(1, config.appids);
        if (std::stoll(counts[1].str()) != config.appids || std::stoll(counts[2].str()) != missing ||
            std::stoll(counts[3].str()) != 0)
            throw std::runtime_error("wrk's walk met other answers than expected: " + r.output);
        const double seconds = std::stod(time[1].str()) / 1e6;
        return {static_cast<double>(config.appids) / seconds, r.cpuSeconds, r.peakRssKb, -1, 0, r.cpuSeconds};
    }

    // What saving the range's pictures costs with nothing else: for every
    // picture the program's own file work (the write, then the existence
    // check) from memory into the folder as the configuration finds it (over
    // a full one, every write replaces), in this process. The walk answers
    // without saving anything, so a sequential client that saves what it
    // gets can at best take the walk's time and this one's together.
    Sample SaveAlone(const Config& config)
    {
        PrepareFolder(config);
        const std::string folder = output_.string();
        const double cpuBefore = CpuSeconds(RUSAGE_THREAD);
        const auto started = std::chrono::steady_clock::now();
        for (std::int64_t appid = 5; appid <= config.appids; appid += 5) {
            const std::string path = PicturePath(folder, static_cast<std::int32_t>(appid));
            if (!WritePictureFile(path, site_.PictureOf(appid)) || !Exists(path))
                throw std::runtime_error("could not save " + path);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double cpu = CpuSeconds(RUSAGE_THREAD) - cpuBefore;
        VerifyPictures("saving alone", output_, site_, config.appids);
        return {static_cast<double>(config.appids) / seconds, cpu, 0, -1, 0, cpu};
    }

    using Samples = std::map<std::string, std::vector<Sample>>;

    void Record(int round, std::size_t config, const std::string& label, const Sample& sample)
    {
        std::vector<std::string>& order = order_[config];
        if (std::find(order.begin(), order.end(), label) == order.end())
            order.push_back(label);
        samples_[config][label].push_back(sample);
        const double appids = static_cast<double>(configs_[config].appids);
        std::printf("round %d  [%s]  %-22s %9.0f /s  cpu %6.1f us/appid", round + 1, configs_[config].Label().c_str(),
                    label.c_str(), sample.rate, sample.walkCpuSeconds / appids * 1e6);
        if (sample.windowCpuSeconds > 0)
            std::printf(" (window thread %.1f)", sample.windowCpuSeconds / appids * 1e6);
        std::printf("  process cpu %6.2f s", sample.cpuSeconds);
        if (sample.peakRssKb > 0)
            std::printf("  peak RSS %7.1f MB", static_cast<double>(sample.peakRssKb) / 1024);
        if (sample.stallMs >= 0)
            std::printf("  longest stall %.1f ms (%.1f s after Start)", sample.stallMs, sample.stallAt);
        if (sample.serverCpuSeconds >= 0)
            std::printf("  X server cpu %.1f us/appid", sample.serverCpuSeconds / appids * 1e6);
        if (sample.switches[0] >= 0)
            std::printf(
                "  switches per appid: window %.2f+%.2f, others %.2f+%.2f",
                static_cast<double>(sample.switches[0]) / appids, static_cast<double>(sample.switches[1]) / appids,
                static_cast<double>(sample.switches[2]) / appids, static_cast<double>(sample.switches[3]) / appids);
        std::printf("\n");
        std::fflush(stdout);
    }

    const std::vector<Sample>* SamplesOf(std::size_t config, const std::string& label) const
    {
        const auto samples = samples_.find(config);
        if (samples == samples_.end())
            return nullptr;
        const auto found = samples->second.find(label);
        return found == samples->second.end() ? nullptr : &found->second;
    }

    // of(program's sample, other samples...) for each round in which all ran;
    // empty when they never ran together.
    template <class Of>
    std::vector<double> PerRound(std::size_t config, const std::vector<std::string>& labels, Of of) const
    {
        std::vector<const std::vector<Sample>*> columns;
        std::size_t rounds = SIZE_MAX;
        for (const std::string& label : labels) {
            const std::vector<Sample>* column = SamplesOf(config, label);
            if (!column)
                return {};
            columns.push_back(column);
            rounds = std::min(rounds, column->size());
        }
        std::vector<double> values;
        for (std::size_t round = 0; round < rounds; ++round) {
            std::vector<const Sample*> row;
            for (const std::vector<Sample>* column : columns)
                row.push_back(&(*column)[round]);
            values.push_back(of(row));
        }
        return values;
    }

    static std::string SpreadOrNothing(const std::vector<double>& values, double scale = 1, int decimals = 2)
    {
        return values.empty() ? std::string() : Spread(values, scale, decimals);
    }

    // The figures the targets are about, per round of one configuration.
    std::vector<double> ToWalk(std::size_t c) const
    {
        return PerRound(c, {ProgramLabel(), kWalk}, [](const auto& s) { return s[0]->rate / s[1]->rate; });
    }
    // Against the walk and the saving alone taken one after the other (the
    // sum of their times).
    std::vector<double> ToWalkThenSave(std::size_t c) const
    {
        return PerRound(c, {ProgramLabel(), kWalk, kSave},
                        [](const auto& s) { return s[0]->rate * (1 / s[1]->rate + 1 / s[2]->rate); });
    }
    // CPU per appid against that of the walk and the saving together.
    std::vector<double> CpuToWalkAndSave(std::size_t c) const
    {
        return PerRound(c, {ProgramLabel(), kWalk, kSave}, [](const auto& s) {
            return s[0]->walkCpuSeconds / (s[1]->walkCpuSeconds + s[2]->walkCpuSeconds);
        });
    }
    std::vector<double> ToBaseline(std::size_t c) const
    {
        return PerRound(c, {ProgramLabel(), kBaseline}, [](const auto& s) { return s[0]->rate / s[1]->rate; });
    }
    std::vector<double> CpuToBaseline(std::size_t c) const
    {
        return PerRound(c, {ProgramLabel(), kBaseline},
                        [](const auto& s) { return s[0]->walkCpuSeconds / s[1]->walkCpuSeconds; });
    }

    void Report(std::size_t c) const
    {
        const Config& config = configs_[c];
        const double appids = static_cast<double>(config.appids);
        std::printf("\n== %s\n", config.Label().c_str());
        std::printf("%-22s %12s %10s %10s %14s %8s %10s\n", "median of rounds", "per second", "min", "max",
                    "cpu us/appid", "cpu s", "peak MB");
        for (const std::string& label : order_.at(c)) {
            const std::vector<Sample>& s = samples_.at(c).at(label);
            std::vector<double> rates, walkCpu, cpu, rss;
            for (const Sample& x : s) {
                rates.push_back(x.rate);
                walkCpu.push_back(x.walkCpuSeconds / appids * 1e6);
                cpu.push_back(x.cpuSeconds);
                rss.push_back(static_cast<double>(x.peakRssKb) / 1024);
            }
            std::printf("%-22s %12.0f %10.0f %10.0f %14.1f %8.2f", label.c_str(), Median(rates),
                        *std::min_element(rates.begin(), rates.end()), *std::max_element(rates.begin(), rates.end()),
                        Median(walkCpu), Median(cpu));
            // The saving alone runs in this process: no memory of its own.
            if (const double peak = *std::max_element(rss.begin(), rss.end()); peak > 0)
                std::printf(" %10.1f\n", peak);
            else
                std::printf(" %10s\n", "-");
        }

        const std::vector<Sample>* program = SamplesOf(c, ProgramLabel());
        if (!program)
            return;
        std::printf("(ratios: median of the rounds, min-max in brackets)\n");
        const auto rateTo = [&](const std::string& other) {
            return SpreadOrNothing(
                PerRound(c, {ProgramLabel(), other}, [](const auto& s) { return s[0]->rate / s[1]->rate; }));
        };
        if (const std::string curl = rateTo("curl -f, globbing"); !curl.empty())
            std::printf("program / curl              %s\n", curl.c_str());
        if (const std::string wget = rateTo("wget -i"); !wget.empty())
            std::printf("program / wget              %s\n", wget.c_str());
        if (const std::string baseline = SpreadOrNothing(ToBaseline(c)); !baseline.empty())
            std::printf("program / baseline build    %s, cpu per appid %s\n", baseline.c_str(),
                        SpreadOrNothing(CpuToBaseline(c)).c_str());
        if (const std::string ceiling = SpreadOrNothing(ToWalk(c)); !ceiling.empty())
            std::printf("program / walking ceiling   %s   (target >= %s)\n", ceiling.c_str(),
                        config.rttMs == 0 ? "0.8" : "0.99");
        if (const std::string saving = SpreadOrNothing(ToWalkThenSave(c)); !saving.empty())
            std::printf("program / walk + saving     %s   (target >= 1.1; the walk and the saving alone, one after the "
                        "other)\n",
                        saving.c_str());
        if (const std::string cpu = SpreadOrNothing(CpuToWalkAndSave(c)); !cpu.empty())
            std::printf("program cpu / (wrk + saving) cpu %s   per appid (target <= 1.25)\n", cpu.c_str());

        std::vector<double> perAppid, window, rss, stall;
        for (const Sample& s : *program) {
            perAppid.push_back(s.walkCpuSeconds / appids);
            window.push_back(s.windowCpuSeconds / appids);
            rss.push_back(static_cast<double>(s.peakRssKb) / 1024);
            stall.push_back(s.stallMs);
        }
        std::printf("program cpu per appid       %s us, of which the window thread %s us\n",
                    Spread(perAppid, 1e6, 1).c_str(), Spread(window, 1e6, 1).c_str());
        std::vector<double> server;
        for (const Sample& s : *program)
            if (s.serverCpuSeconds >= 0)
                server.push_back(s.serverCpuSeconds / appids);
        if (!server.empty())
            std::printf("X server cpu per appid      %s us   (Xvfb, over the program's whole process)\n",
                        Spread(server, 1e6, 1).c_str());
        for (const char* label : {kWalk, kSave})
            if (const std::vector<Sample>* other = SamplesOf(c, label)) {
                std::vector<double> cpu;
                for (const Sample& s : *other)
                    cpu.push_back(s.walkCpuSeconds / appids);
                std::printf("%-27s %s us per appid\n", (std::string(label) + " cpu").c_str(),
                            Spread(cpu, 1e6, 1).c_str());
            }
        std::printf("program peak RSS            %s MB\n", Spread(rss, 1, 1).c_str());
        if (!options_.core)
            std::printf("program longest stall       %s ms   (target <= 50 ms)\n", Spread(stall, 1, 1).c_str());
    }

    // One line per configuration: the medians of the ratios the targets are about.
    void Summary() const
    {
        std::printf("\n%-58s %8s %10s %10s %10s %10s\n", "summary (medians of the rounds)", "/walk", "/walk+save",
                    "cpu/(w+s)", "/baseline", "cpu/base");
        const auto median = [](const std::vector<double>& values) {
            char text[16] = "-";
            if (!values.empty())
                std::snprintf(text, sizeof text, "%.2f", Median(values));
            return std::string(text);
        };
        for (std::size_t c = 0; c < configs_.size(); ++c)
            std::printf("%-58s %8s %10s %10s %10s %10s\n", configs_[c].Label().c_str(), median(ToWalk(c)).c_str(),
                        median(ToWalkThenSave(c)).c_str(), median(CpuToWalkAndSave(c)).c_str(),
                        median(ToBaseline(c)).c_str(), median(CpuToBaseline(c)).c_str());
        std::printf(
            "targets: /walk >= 0.8 on loopback, >= 0.99 over a round trip; /walk+save >= 1.1; cpu/(w+s) <= 1.25\n");
    }

    Options options_;
    std::vector<Config> configs_;
    test::TempFolder work_{"orrindale-bench"};
    Site site_;
    std::unique_ptr<FramedDisplay> display_;
    std::map<long long, std::unique_ptr<DelayProxy>> proxies_;
    fs::path errorLog_;
    fs::path output_;
    fs::path list_;
    std::map<std::size_t, std::vector<std::string>> order_;
    std::map<std::size_t, Samples> samples_;
};

}  // namespace
}  // namespace orrindale::bench

int main(int argc, char** argv)
{
    try {
        orrindale::bench::Bench bench(orrindale::bench::Parse(argc, argv));
        bench.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
