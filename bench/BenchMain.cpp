// The benchmark: the program's run against the tools people use instead, on
// the same local nginx, in alternating rounds. bench/run.sh builds and starts it.
//
//   orrindale_bench [--appids N] [--rounds R] [--wrk-seconds S] [--core]
//                   [--tools program,curl,wget,wrk] [--full] [--wrap "COMMAND ..."]
//
// --full walks the program's default range 1..999999, the program alone, once
// (unless --rounds or --tools say otherwise). --wrap puts a command in front of
// the program's run, e.g. --wrap "perf record -g -o /tmp/run.perf --".
#include <unistd.h>

#include <algorithm>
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

#include "Files.h"
#include "HeaderPictures.h"
#include "NginxServer.h"
#include "Process.h"
#include "Site.h"

namespace orrindale::bench {
namespace {

namespace fs = std::filesystem;

struct Options {
    std::int64_t appids = 20000;
    int rounds = 5;
    bool roundsGiven = false;
    int wrkSeconds = 5;
    bool core = false;  // the program's column runs the core alone
    std::vector<std::string> tools = {"program", "curl", "wget", "wrk"};
    bool toolsGiven = false;
    bool full = false;
    std::vector<std::string> wrap;  // a command the program's run is started under
};

// One measurement of one tool.
struct Sample {
    double rate = 0;  // appids (or, for wrk, requests) per second
    double cpuSeconds = 0;
    long peakRssKb = 0;
    double stallMs = -1;  // the program's longest event-loop stall
    double stallAt = 0;   // ... and when it ended, in seconds after Start
};

[[noreturn]] void Usage(const char* message)
{
    std::cerr << message
              << "\nusage: orrindale_bench [--appids N] [--rounds R] [--wrk-seconds S] [--core]\n"
                 "                       [--tools program,curl,wget,wrk] [--full] [--wrap \"COMMAND ...\"]\n";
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
        if (arg == "--appids")
            options.appids = std::stoll(value());
        else if (arg == "--rounds")
            options.rounds = std::stoi(value()), options.roundsGiven = true;
        else if (arg == "--wrk-seconds")
            options.wrkSeconds = std::stoi(value());
        else if (arg == "--core")
            options.core = true;
        else if (arg == "--full")
            options.full = true;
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
            options.tools = {"program"};
    }
    if (options.appids < 2 || options.appids > 999999 || options.rounds < 1 || options.wrkSeconds < 1)
        Usage("appids must lie in 2..999999, rounds and seconds be positive");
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

class Bench {
public:
    explicit Bench(const Options& options)
        : options_(options),
          errorLog_(work_.Path() / "tools.log"),
          output_(work_.Path() / "out"),
          list_(work_.Path() / "addresses.txt")
    {
        if (std::find(options_.tools.begin(), options_.tools.end(), "wget") == options_.tools.end())
            return;
        std::ofstream list(list_);
        for (std::int64_t appid = 1; appid <= options_.appids; ++appid)
            list << site_.Url(test::NginxServer::HeaderPath(appid)) << '\n';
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
                    Record(round, ProgramLabel(), Program());
                else if (tool == "curl")
                    Record(round, "curl -f, globbing", Curl());
                else if (tool == "wget")
                    Record(round, "wget -i", Wget());
                else if (tool == "wrk") {
                    Record(round, "wrk, a picture", Wrk(site_.Url(test::NginxServer::HeaderPath(10)), false));
                    Record(round, "wrk, a 404", Wrk(site_.Url(test::NginxServer::HeaderPath(11)), true));
                } else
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

    std::string ProgramLabel() const { return options_.core ? "program (core only)" : "program"; }

    Sample Program()
    {
        EmptyFolder(output_);
        std::vector<std::string> command = options_.wrap;
        command.insert(command.end(),
                       {(ExecutableFolder() / "orrindale_bench_run").string(), std::to_string(site_.Port()), "1",
                        std::to_string(options_.appids), output_.string(), options_.core ? "core" : "window"});
        const ProcessResult r = RunProcess(command, errorLog_);
        double seconds = 0, stall = 0, stallAt = 0;
        long count = 0;
        if (r.exitCode != 0 || std::sscanf(r.output.c_str(), "seconds=%lf count=%ld stall_ms=%lf stall_at=%lf",
                                           &seconds, &count, &stall, &stallAt) != 4)
            throw std::runtime_error("the program's run did not complete: " + r.output + ToolsLogTail());
        if (count != Site::PicturesIn(1, options_.appids))
            throw std::runtime_error("the program reported " + std::to_string(count) + " pictures");
        VerifyPictures("the program", output_, site_, options_.appids);
        return {static_cast<double>(options_.appids) / seconds, r.cpuSeconds, r.peakRssKb, stall, stallAt};
    }

    Sample Curl()
    {
        EmptyFolder(output_);
        // One process, one handle, the URLs one after another; a 404 writes no
        // file and (with -f) costs curl its connection.
        const ProcessResult r = RunProcess(
            {"curl", "-s", "-f", site_.Url("/v/gfx/apps/[1-" + std::to_string(options_.appids) + "]/header.jpg"), "-o",
             (output_ / "#1.jpg").string()},
            errorLog_);
        if (r.exitCode != 0 && r.exitCode != 22)  // 22: the last address answered 404
            throw std::runtime_error("curl failed with " + std::to_string(r.exitCode));
        VerifyPictures("curl", output_, site_, options_.appids);
        return {static_cast<double>(options_.appids) / r.wallSeconds, r.cpuSeconds, r.peakRssKb};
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
        return {static_cast<double>(options_.appids) / r.wallSeconds, r.cpuSeconds, r.peakRssKb};
    }

    Sample Wrk(const std::string& url, bool missing)
    {
        const ProcessResult r =
            RunProcess({"wrk", "-t1", "-c1", "-d" + std::to_string(options_.wrkSeconds) + "s", url}, errorLog_);
        std::smatch match;
        static const std::regex requestsPerSecond(R"(Requests/sec:\s+([0-9.]+))");
        if (r.exitCode != 0 || !std::regex_search(r.output, match, requestsPerSecond))
            throw std::runtime_error("wrk failed: " + r.output);
        // Every answer to the 404 address, and none to the picture's, is a failure status.
        if ((r.output.find("Non-2xx or 3xx responses") != std::string::npos) != missing)
            throw std::runtime_error("wrk saw unexpected statuses: " + r.output);
        return {std::stod(match[1].str()), r.cpuSeconds, r.peakRssKb};
    }

    void Record(int round, const std::string& label, const Sample& sample)
    {
        if (std::find(order_.begin(), order_.end(), label) == order_.end())
            order_.push_back(label);
        samples_[label].push_back(sample);
        std::printf("round %d  %-22s %9.0f /s  cpu %6.2f s  peak RSS %7.1f MB", round + 1, label.c_str(), sample.rate,
                    sample.cpuSeconds, static_cast<double>(sample.peakRssKb) / 1024);
        if (sample.stallMs >= 0)
            std::printf("  longest stall %.1f ms (%.1f s after Start)", sample.stallMs, sample.stallAt);
        std::printf("\n");
        std::fflush(stdout);
    }

    std::optional<double> MedianRate(const std::string& label) const
    {
        const auto found = samples_.find(label);
        if (found == samples_.end())
            return std::nullopt;
        std::vector<double> rates;
        for (const Sample& s : found->second)
            rates.push_back(s.rate);
        return Median(rates);
    }

    void Report() const
    {
        std::printf("\n%-22s %12s %10s %10s %8s %10s\n", "median of rounds", "per second", "min", "max", "cpu s",
                    "peak MB");
        for (const std::string& label : order_) {
            const std::vector<Sample>& s = samples_.at(label);
            std::vector<double> rates, cpu, rss;
            for (const Sample& x : s) {
                rates.push_back(x.rate);
                cpu.push_back(x.cpuSeconds);
                rss.push_back(static_cast<double>(x.peakRssKb) / 1024);
            }
            std::printf("%-22s %12.0f %10.0f %10.0f %8.2f %10.1f\n", label.c_str(), Median(rates),
                        *std::min_element(rates.begin(), rates.end()), *std::max_element(rates.begin(), rates.end()),
                        Median(cpu), *std::max_element(rss.begin(), rss.end()));
        }

        // A sequential client's ceiling on this range: the picture and the 404
        // rates weighted by how often each answer comes.
        const std::optional<double> picture = MedianRate("wrk, a picture");
        const std::optional<double> missing = MedianRate("wrk, a 404");
        std::optional<double> ceiling;
        if (picture && missing) {
            const double share =
                static_cast<double>(Site::PicturesIn(1, options_.appids)) / static_cast<double>(options_.appids);
            ceiling = 1 / (share / *picture + (1 - share) / *missing);
            std::printf("%-22s %12.0f   (wrk's two rates weighted 1 picture : 4 404s)\n", "ceiling for this range",
                        *ceiling);
        }

        const std::optional<double> program = MedianRate(ProgramLabel());
        if (!program)
            return;
        std::printf("\n");
        const std::optional<double> curl = MedianRate("curl -f, globbing");
        const std::optional<double> wget = MedianRate("wget -i");
        if (curl)
            std::printf("program / curl          %.2f\n", *program / *curl);
        if (wget)
            std::printf("program / wget          %.2f\n", *program / *wget);
        if (curl && wget)
            std::printf("program / faster peer   %.2f   (target >= 1.0)\n", *program / std::max(*curl, *wget));
        if (ceiling)
            std::printf("program / ceiling       %.2f   (target >= 0.6)\n", *program / *ceiling);

        std::vector<double> rss, stall;
        for (const Sample& s : samples_.at(ProgramLabel())) {
            rss.push_back(static_cast<double>(s.peakRssKb) / 1024);
            stall.push_back(s.stallMs);
        }
        std::printf("program peak RSS        median %.1f MB, max %.1f MB\n", Median(rss),
                    *std::max_element(rss.begin(), rss.end()));
        if (!options_.core)
            std::printf("program longest stall   median %.1f ms, max %.1f ms   (target <= 50 ms)\n", Median(stall),
                        *std::max_element(stall.begin(), stall.end()));
    }

    Options options_;
    test::TempFolder work_{"orrindale-bench"};
    Site site_;
    fs::path errorLog_;
    fs::path output_;
    fs::path list_;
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
