// The benchmark: the program's run against the tools people use instead, on
// the same local nginx, in alternating rounds. bench/run.sh builds and starts it.
//
//   orrindale_bench [--appids N] [--rounds R] [--core]
//                   [--tools program,curl,wget,wrk,save,baseline] [--full] [--wrap "COMMAND ..."]
//                   [--baseline RUN]
//
// --full walks the program's default range 1..999999, the program, wrk and
// the saving alone only, once (unless --rounds or --tools say otherwise). --wrap puts a command in front of
// the program's run, e.g. --wrap "perf record -g -o /tmp/run.perf --".
// --baseline names another build's orrindale_bench_run, which then runs as
// a column of its own beside the program, for an A/B within one run.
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
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "CpuTime.h"
#include "Decimal.h"
#include "Files.h"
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
    int rounds = 5;
    bool roundsGiven = false;
    bool core = false;  // the program's column runs the core alone
    std::vector<std::string> tools = {"program", "curl", "wget", "wrk", "save"};
    bool toolsGiven = false;
    bool full = false;
    std::vector<std::string> wrap;  // a command the program's run is started under
    std::string baseline;           // another build's orrindale_bench_run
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
};

[[noreturn]] void Usage(const char* message)
{
    std::cerr
        << message
        << "\nusage: orrindale_bench [--appids N] [--rounds R] [--core]\n"
           "                       [--tools program,curl,wget,wrk,save,baseline] [--full] [--wrap \"COMMAND ...\"]\n"
           "                       [--baseline RUN]\n";
    std::exit(2);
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
        const auto number = [&]() -> long long {
            const std::string text = value();
            const auto read = ReadDecimal<long long>(text);
            if (!read)
                Usage((arg + " takes a whole number, not \"" + text + "\"").c_str());
            return *read;
        };
        if (arg == "--appids")
            options.appids = number();
        else if (arg == "--rounds")
            options.rounds = static_cast<int>(std::min<long long>(number(), 1'000'000)), options.roundsGiven = true;
        else if (arg == "--core")
            options.core = true;
        else if (arg == "--full")
            options.full = true;
        else if (arg == "--baseline")
            options.baseline = value();
        else if (arg == "--wrap") {
            std::istringstream words(value());
            for (std::string word; words >> word;)
                options.wrap.push_back(word);
        } else if (arg == "--tools") {
            options.tools.clear();
            std::istringstream list(value());
            for (std::string tool; std::getline(list, tool, ',');)
                options.tools.push_back(tool);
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
    }
    if (!options.baseline.empty() && !options.toolsGiven)
        options.tools.push_back("baseline");
    if (options.appids < 2 || options.appids > 999999 || options.rounds < 1)
        Usage("appids must lie in 2..999999, rounds be positive");
    return options;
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

class Bench {
public:
    explicit Bench(const Options& options)
        : options_(options),
          site_(options.appids),
          errorLog_(work_.Path() / "tools.log"),
          output_(work_.Path() / "out"),
          list_(work_.Path() / "addresses.txt"),
          walkScript_(work_.Path() / "walk.lua")
    {
        std::ofstream(walkScript_) << WalkScript(options_.appids);
        if (std::find(options_.tools.begin(), options_.tools.end(), "wget") == options_.tools.end())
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
        for (int round = 0; round < options_.rounds; ++round) {
            // Each round starts with another tool, so none always runs first.
            for (std::size_t k = 0; k < options_.tools.size(); ++k) {
                const std::string& tool = options_.tools[(k + static_cast<std::size_t>(round)) % options_.tools.size()];
                if (tool == "program")
                    Record(round, ProgramLabel(), Program(ExecutableFolder() / "orrindale_bench_run"));
                else if (tool == "baseline") {
                    if (options_.baseline.empty())
                        Usage("the baseline column needs --baseline RUN");
                    Record(round, kBaseline, Program(options_.baseline));
                } else if (tool == "curl")
                    Record(round, "curl -f, globbing", Curl());
                else if (tool == "wget")
                    Record(round, "wget -i", Wget());
                else if (tool == "wrk")
                    Record(round, kWalk, Wrk());
                else if (tool == "save")
                    Record(round, kSave, SaveAlone());
                else
                    Usage(("unknown tool " + tool).c_str());
            }
        }
        Report();
    }

private:
    // The end of what the tools wrote to their standard error, for a failure's message.
    std::string ToolsLogTail() const
    {
        std::ifstream in(errorLog_, std::ios::binary);
        const std::string log{std::istreambuf_iterator<char>(in), {}};
        return "\n" + log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    }

    static constexpr const char* kWalk = "wrk, walking the range";
    static constexpr const char* kBaseline = "baseline build";
    static constexpr const char* kSave = "saving alone";

    std::string ProgramLabel() const { return options_.core ? "program (core only)" : "program"; }

    // One run of the program built as run (an orrindale_bench_run).
    Sample Program(const fs::path& run)
    {
        EmptyFolder(output_);
        std::vector<std::string> command = options_.wrap;
        command.insert(command.end(), {run.string(), std::to_string(site_.Port()), "1", std::to_string(options_.appids),
                                       output_.string(), options_.core ? "core" : "window"});
        const ProcessResult r = RunProcess(command, errorLog_);
        double seconds = 0, stall = 0, stallAt = 0, cpu = 0, windowCpu = 0;
        long count = 0;
        if (r.exitCode != 0 ||
            std::sscanf(r.output.c_str(), "seconds=%lf count=%ld stall_ms=%lf stall_at=%lf cpu=%lf window_cpu=%lf",
                        &seconds, &count, &stall, &stallAt, &cpu, &windowCpu) != 6)
            throw std::runtime_error("the program's run did not complete: " + r.output + ToolsLogTail());
        if (count != Site::PicturesIn(1, options_.appids))
            throw std::runtime_error("the program reported " + std::to_string(count) + " pictures");
        VerifyPictures("the program", output_, site_, options_.appids);
        return {
            static_cast<double>(options_.appids) / seconds, r.cpuSeconds, r.peakRssKb, stall, stallAt, cpu, windowCpu};
    }

    Sample Curl()
    {
        EmptyFolder(output_);
        // One process, one handle, the URLs one after another; a 404 writes no
        // file and (with -f) costs curl its connection.
        const ProcessResult r = RunProcess(
            {"curl", "-s", "-f", site_.Url(std::string(store::kHeaderPathPrefix) + "[1-" + std::to_string(options_.appids) + "]" +
                                                 std::string(store::kHeaderPathSuffix)), "-o",
             (output_ / "#1.jpg").string()},
            errorLog_);
        if (r.exitCode != 0 && r.exitCode != 22)  // 22: the last address answered 404
            throw std::runtime_error("curl failed with " + std::to_string(r.exitCode));
        VerifyPictures("curl", output_, site_, options_.appids);
        return {static_cast<double>(options_.appids) / r.wallSeconds, r.cpuSeconds, r.peakRssKb, -1, 0, r.cpuSeconds};
    }

    Sample Wget()
    {
        EmptyFolder(output_);
        // wget keeps the path's folders (-x -nH): every picture is called
        // header.jpg, and in one folder wget would look for a free name
        // "header.jpg.<n>" by trying each n, a cost growing with every file.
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
    Sample Wrk()
    {
        // Ample time for the walk; the script ends wrk as soon as it is done.
        const std::int64_t limit = 60 + options_.appids / 100;
        const ProcessResult r = RunProcess(
            {"wrk", "-t1", "-c1", "-d" + std::to_string(limit) + "s", "-s", walkScript_.string(), site_.Url("/")},
            errorLog_);
        std::smatch time, counts;
        static const std::regex walkTime(R"(walk_microseconds=(\d+))");
        static const std::regex walkCounts(R"(completed=(\d+) status_errors=(\d+) other_errors=(\d+))");
        if (r.exitCode != 0 || !std::regex_search(r.output, time, walkTime) ||
            !std::regex_search(r.output, counts, walkCounts))
            throw std::runtime_error("wrk did not walk the range: " + r.output + ToolsLogTail());
        // Every appid answered once, those without a picture with a failure status.
        const std::int64_t missing = options_.appids - Site::PicturesIn(1, options_.appids);
        if (std::stoll(counts[1].str()) != options_.appids || std::stoll(counts[2].str()) != missing ||
            std::stoll(counts[3].str()) != 0)
            throw std::runtime_error("wrk's walk met other answers than expected: " + r.output);
        const double seconds = std::stod(time[1].str()) / 1e6;
        return {static_cast<double>(options_.appids) / seconds, r.cpuSeconds, r.peakRssKb, -1, 0, r.cpuSeconds};
    }

    // What saving the range's pictures costs with nothing else: for every
    // picture the program's own file work (the write, then the existence
    // check) from memory into the empty folder, in this process. The walk
    // answers without saving anything, so a sequential client that saves what
    // it gets can at best take the walk's time and this one's together.
    Sample SaveAlone()
    {
        EmptyFolder(output_);
        const std::string folder = output_.string();
        const double cpuBefore = CpuSeconds(RUSAGE_THREAD);
        const auto started = std::chrono::steady_clock::now();
        for (std::int64_t appid = 5; appid <= options_.appids; appid += 5) {
            const std::string path = PicturePath(folder, static_cast<std::int32_t>(appid));
            if (!WritePictureFile(path, site_.PictureOf(appid)) || !Exists(path))
                throw std::runtime_error("could not save " + path);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double cpu = CpuSeconds(RUSAGE_THREAD) - cpuBefore;
        VerifyPictures("saving alone", output_, site_, options_.appids);
        return {static_cast<double>(options_.appids) / seconds, cpu, 0, -1, 0, cpu};
    }

    void Record(int round, const std::string& label, const Sample& sample)
    {
        if (std::find(order_.begin(), order_.end(), label) == order_.end())
            order_.push_back(label);
        samples_[label].push_back(sample);
        std::printf("round %d  %-22s %9.0f /s  cpu %6.1f us/appid", round + 1, label.c_str(), sample.rate,
                    PerAppid(sample.walkCpuSeconds) * 1e6);
        if (sample.windowCpuSeconds > 0)
            std::printf(" (window thread %.1f)", PerAppid(sample.windowCpuSeconds) * 1e6);
        std::printf("  process cpu %6.2f s", sample.cpuSeconds);
        if (sample.peakRssKb > 0)
            std::printf("  peak RSS %7.1f MB", static_cast<double>(sample.peakRssKb) / 1024);
        if (sample.stallMs >= 0)
            std::printf("  longest stall %.1f ms (%.1f s after Start)", sample.stallMs, sample.stallAt);
        std::printf("\n");
        std::fflush(stdout);
    }

    double PerAppid(double seconds) const { return seconds / static_cast<double>(options_.appids); }

    const std::vector<Sample>* SamplesOf(const std::string& label) const
    {
        const auto found = samples_.find(label);
        return found == samples_.end() ? nullptr : &found->second;
    }

    std::optional<double> MedianRate(const std::string& label) const
    {
        const std::vector<Sample>* samples = SamplesOf(label);
        if (!samples)
            return std::nullopt;
        std::vector<double> rates;
        for (const Sample& s : *samples)
            rates.push_back(s.rate);
        return Median(rates);
    }

    // of(mine's sample, other's sample) for each round in which both ran, as
    // "median (min-max)"; empty when they never ran together.
    template <class Of> std::string RoundRatios(const std::string& mineLabel, const std::string& other, Of of) const
    {
        const std::vector<Sample>* mine = SamplesOf(mineLabel);
        const std::vector<Sample>* theirs = SamplesOf(other);
        if (!mine || !theirs)
            return {};
        std::vector<double> ratios;
        for (std::size_t round = 0; round < std::min(mine->size(), theirs->size()); ++round)
            ratios.push_back(of((*mine)[round], (*theirs)[round]));
        return Spread(ratios, 1, 2);
    }

    // The program's rate against the walk and the saving alone taken one after
    // the other (the sum of their times), for each round in which all three ran.
    std::string WalkThenSaveRatios() const
    {
        const std::vector<Sample>* program = SamplesOf(ProgramLabel());
        const std::vector<Sample>* walk = SamplesOf(kWalk);
        const std::vector<Sample>* save = SamplesOf(kSave);
        if (!program || !walk || !save)
            return {};
        std::vector<double> ratios;
        for (std::size_t round = 0; round < std::min({program->size(), walk->size(), save->size()}); ++round) {
            const double both = 1 / (1 / (*walk)[round].rate + 1 / (*save)[round].rate);
            ratios.push_back((*program)[round].rate / both);
        }
        return Spread(ratios, 1, 2);
    }

    void Report() const
    {
        std::printf("\n%-22s %12s %10s %10s %14s %8s %10s\n", "median of rounds", "per second", "min", "max",
                    "cpu us/appid", "cpu s", "peak MB");
        for (const std::string& label : order_) {
            const std::vector<Sample>& s = samples_.at(label);
            std::vector<double> rates, walkCpu, cpu, rss;
            for (const Sample& x : s) {
                rates.push_back(x.rate);
                walkCpu.push_back(PerAppid(x.walkCpuSeconds) * 1e6);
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

        const std::vector<Sample>* program = SamplesOf(ProgramLabel());
        if (!program)
            return;
        std::printf("\n(ratios: median of the rounds, min-max in brackets)\n");
        const auto rate = [](const Sample& mine, const Sample& theirs) { return mine.rate / theirs.rate; };
        const auto cpuRatio = [](const Sample& mine, const Sample& theirs) {
            return mine.walkCpuSeconds / theirs.walkCpuSeconds;
        };
        const std::string curl = RoundRatios(ProgramLabel(), "curl -f, globbing", rate);
        const std::string wget = RoundRatios(ProgramLabel(), "wget -i", rate);
        if (!curl.empty())
            std::printf("program / curl              %s\n", curl.c_str());
        if (!wget.empty())
            std::printf("program / wget              %s\n", wget.c_str());
        if (const std::string baseline = RoundRatios(ProgramLabel(), kBaseline, rate); !baseline.empty())
            std::printf("program / baseline build    %s, cpu per appid %s\n", baseline.c_str(),
                        RoundRatios(ProgramLabel(), kBaseline, cpuRatio).c_str());
        if (const std::string ceiling = RoundRatios(ProgramLabel(), kWalk, rate); !ceiling.empty())
            std::printf("program / walking ceiling   %s   (target >= 0.8)\n", ceiling.c_str());
        const std::string cpu = RoundRatios(ProgramLabel(), kWalk, cpuRatio);
        if (!cpu.empty())
            std::printf("program cpu / wrk cpu       %s   per appid (target <= 2)\n", cpu.c_str());
        if (const std::string saving = WalkThenSaveRatios(); !saving.empty())
            std::printf("program / walk + saving     %s   (the walk and the saving alone, one after the other)\n",
                        saving.c_str());

        std::vector<double> perAppid, window, rss, stall;
        for (const Sample& s : *program) {
            perAppid.push_back(PerAppid(s.walkCpuSeconds));
            window.push_back(PerAppid(s.windowCpuSeconds));
            rss.push_back(static_cast<double>(s.peakRssKb) / 1024);
            stall.push_back(s.stallMs);
        }
        std::printf("program cpu per appid       %s us, of which the window thread %s us\n",
                    Spread(perAppid, 1e6, 1).c_str(), Spread(window, 1e6, 1).c_str());
        if (const std::vector<Sample>* walk = SamplesOf(kWalk)) {
            std::vector<double> wrk;
            for (const Sample& s : *walk)
                wrk.push_back(PerAppid(s.walkCpuSeconds));
            std::printf("wrk cpu per request         %s us\n", Spread(wrk, 1e6, 1).c_str());
        }
        std::printf("program peak RSS            %s MB\n", Spread(rss, 1, 1).c_str());
        if (!options_.core)
            std::printf("program longest stall       %s ms   (target <= 50 ms)\n", Spread(stall, 1, 1).c_str());
    }

    Options options_;
    test::TempFolder work_{"orrindale-bench"};
    Site site_;
    fs::path errorLog_;
    fs::path output_;
    fs::path list_;
    fs::path walkScript_;
    std::vector<std::string> order_;
    std::map<std::string, std::vector<Sample>> samples_;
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
