/*
 * Formats the benchmark's figures and writes them to stdout with printf, keeping no state between
 * calls. A measurement becomes one flushed line; the tables after it are worked out from the
 * Results object, whose ratio methods return a value per round that is reduced here to a median or
 * a spread. An empty vector from those methods means there was no round to compare, and its line
 * is then left out or its cell shows "-". CPU times come in as seconds for the whole range, so
 * they are divided by the configuration's appids and scaled by 1e6 to give microseconds per appid.
 */
#include "Report.h"

#include <algorithm>
#include <cstdio>

#include "Statistics.h"

namespace orrindale::bench {

namespace {

// An empty result tells the caller to leave out its whole line, and keeps Spread from being called
// here without values.
std::string SpreadOrNothing(const std::vector<double>& values, double scale = 1, int decimals = 2)
{
    return values.empty() ? std::string() : Spread(values, scale, decimals);
}

}  // namespace

void PrintSetUp(std::int64_t appids, std::int64_t pictures, std::size_t pictureBytes, unsigned port,
                const std::string& display, const std::vector<std::pair<long long, unsigned>>& proxies)
{
    // The 404 count is the rest of the range: 1000 appids with 200 pictures leave 800.
    std::printf("Range 1..%lld: %lld pictures (%zu bytes for appid 5), %lld answers 404; nginx on port %u\n",
                static_cast<long long>(appids), static_cast<long long>(pictures), pictureBytes,
                static_cast<long long>(appids - pictures), port);
    if (!display.empty())
        std::printf("X server: Xvfb with openbox on display %s\n", display.c_str());
    for (const auto& [rtt, proxyPort] : proxies)
        std::printf("%lld ms round trip: a delaying proxy on port %u\n", rtt, proxyPort);
}

// Figures a tool does not have are left out, going by Sample's defaults: window CPU and peak RSS
// start at 0 and must be above it, while stall, server CPU and switches start at -1, so that a
// measured 0 is still printed.
void PrintSample(int round, const Config& config, const std::string& label, const Sample& sample)
{
    const double appids = static_cast<double>(config.appids);
    // Rounds count from 0 but print from 1. A walk of 10000 appids that took 0.5 s of CPU shows as
    // 50.0 us/appid.
    std::printf("round %d  [%s]  %-22s %9.0f /s  cpu %6.1f us/appid", round + 1, config.Label().c_str(), label.c_str(),
                sample.rate, sample.walkCpuSeconds / appids * 1e6);
    if (sample.windowCpuSeconds > 0)
        std::printf(" (window thread %.1f)", sample.windowCpuSeconds / appids * 1e6);
    std::printf("  process cpu %6.2f s", sample.cpuSeconds);
    if (sample.peakRssKb > 0)
        std::printf("  peak RSS %7.1f MB", static_cast<double>(sample.peakRssKb) / 1024);
    if (sample.stallMs >= 0)
        std::printf("  longest stall %.1f ms (%.1f s after Start)", sample.stallMs, sample.stallAt);
    if (sample.serverCpuSeconds >= 0)
        std::printf("  X server cpu %.1f us/appid", sample.serverCpuSeconds / appids * 1e6);
    // The first count decides for all four. Indexes 0 and 1 belong to the window's thread, 2 and 3
    // to the others.
    if (sample.switches[0] >= 0)
        std::printf("  switches per appid: window %.2f+%.2f, others %.2f+%.2f",
                    static_cast<double>(sample.switches[0]) / appids, static_cast<double>(sample.switches[1]) / appids,
                    static_cast<double>(sample.switches[2]) / appids, static_cast<double>(sample.switches[3]) / appids);
    std::printf("\n");
    // Into a pipe or a file stdout is fully buffered; without the flush the line would not show
    // until much later.
    std::fflush(stdout);
}

// The index c selects the entry of configs and is also the key into results, so the samples must
// have been added under the same numbering.
void PrintConfiguration(const Results& results, const std::vector<Config>& configs, std::size_t c, bool stall)
{
    const Config& config = configs[c];
    const double appids = static_cast<double>(config.appids);
    std::printf("\n== %s\n", config.Label().c_str());
    std::printf("%-22s %12s %10s %10s %14s %8s %10s\n", "median of rounds", "per second", "min", "max", "cpu us/appid",
                "cpu s", "peak MB");
    for (const std::string& label : results.Labels(c)) {
        std::vector<double> rates, walkCpu, cpu, rss;
        // SamplesOf cannot return null for a label from Labels, since Add records both together,
        // and the column holds at least one sample. The min_element and max_element calls below
        // depend on that, as they dereference their result.
        for (const Sample& x : *results.SamplesOf(c, label)) {
            rates.push_back(x.rate);
            walkCpu.push_back(x.walkCpuSeconds / appids * 1e6);
            cpu.push_back(x.cpuSeconds);
            rss.push_back(static_cast<double>(x.peakRssKb) / 1024);
        }
        // No newline here: the peak column that follows ends the row.
        std::printf("%-22s %12.0f %10.0f %10.0f %14.1f %8.2f", label.c_str(), Median(rates),
                    *std::min_element(rates.begin(), rates.end()), *std::max_element(rates.begin(), rates.end()),
                    Median(walkCpu), Median(cpu));
        // The saving alone runs in the benchmark's process: no memory of its own.
        if (const double peak = *std::max_element(rss.begin(), rss.end()); peak > 0)
            std::printf(" %10.1f\n", peak);
        else
            std::printf(" %10s\n", "-");
    }

    // Every ratio below has the program on one side, so without its column only the table is
    // printed.
    const std::vector<Sample>* program = results.SamplesOf(c, results.ProgramLabel());
    if (!program)
        return;
    std::printf("(ratios: median of the rounds, min-max in brackets)\n");
    if (const std::string curl = SpreadOrNothing(results.RateTo(c, kCurl)); !curl.empty())
        std::printf("program / curl              %s\n", curl.c_str());
    if (const std::string wget = SpreadOrNothing(results.RateTo(c, kWget)); !wget.empty())
        std::printf("program / wget              %s\n", wget.c_str());
    // Rate and CPU are compared over the same two columns, so when the first has values the second
    // has as many.
    if (const std::string baseline = SpreadOrNothing(results.ToBaseline(c)); !baseline.empty())
        std::printf("program / baseline build    %s, cpu per appid %s\n", baseline.c_str(),
                    SpreadOrNothing(results.CpuToBaseline(c)).c_str());
    if (const std::string win32 = SpreadOrNothing(results.Win32ToProgram(c)); !win32.empty())
        std::printf("Win32 program (wine) / program %s   (the same range, nginx and folder)\n", win32.c_str());
    if (const std::string ceiling = SpreadOrNothing(results.ToWalk(c)); !ceiling.empty())
        std::printf("program / walking ceiling   %s   (target >= %s)\n", ceiling.c_str(),
                    config.rttMs == 0 ? "0.8" : "0.99");
    if (const std::string saving = SpreadOrNothing(results.ToWalkThenSave(c)); !saving.empty())
        std::printf("program / walk + saving     %s   (target >= 1.1; the walk and the saving alone, one after the "
                    "other)\n",
                    saving.c_str());
    if (const std::string cpu = SpreadOrNothing(results.CpuToWalkAndSave(c)); !cpu.empty())
        std::printf("program cpu / (wrk + saving) cpu %s   per appid (target <= 1.25)\n", cpu.c_str());

    // These stay in seconds per appid; Spread gets the factor 1e6 when they are printed.
    std::vector<double> perAppid, window, rss, stalls;
    for (const Sample& s : *program) {
        perAppid.push_back(s.walkCpuSeconds / appids);
        window.push_back(s.windowCpuSeconds / appids);
        rss.push_back(static_cast<double>(s.peakRssKb) / 1024);
        stalls.push_back(s.stallMs);
    }
    std::printf("program cpu per appid       %s us, of which the window thread %s us\n",
                Spread(perAppid, 1e6, 1).c_str(), Spread(window, 1e6, 1).c_str());
    // Collected apart from the others because a sample without a server figure holds -1, which
    // would distort the spread. It may therefore cover fewer rounds.
    std::vector<double> server;
    for (const Sample& s : *program)
        if (s.serverCpuSeconds >= 0)
            server.push_back(s.serverCpuSeconds / appids);
    if (!server.empty())
        std::printf("X server cpu per appid      %s us   (Xvfb, over the program's whole process)\n",
                    Spread(server, 1e6, 1).c_str());
    // The two costs that CpuToWalkAndSave adds up as its divisor, shown one by one; a column that
    // did not run is skipped.
    for (const char* label : {kWalk, kSave})
        if (const std::vector<Sample>* other = results.SamplesOf(c, label)) {
            std::vector<double> cpu;
            for (const Sample& s : *other)
                cpu.push_back(s.walkCpuSeconds / appids);
            std::printf("%-27s %s us per appid\n", (std::string(label) + " cpu").c_str(), Spread(cpu, 1e6, 1).c_str());
        }
    std::printf("program peak RSS            %s MB\n", Spread(rss, 1, 1).c_str());
    if (stall)
        std::printf("program longest stall       %s ms   (target <= 50 ms)\n", Spread(stalls, 1, 1).c_str());
}

void PrintSummary(const Results& results, const std::vector<Config>& configs)
{
    std::printf("\n%-58s %8s %10s %10s %10s %10s %10s\n", "summary (medians of the rounds)", "/walk", "/walk+save",
                "cpu/(w+s)", "/baseline", "cpu/base", "win32/prog");
    // Gives "-" for a ratio without rounds, so that the row keeps its columns. snprintf cuts a
    // longer number off at the buffer's 16 bytes, the final null included.
    const auto median = [](const std::vector<double>& values) {
        char text[16] = "-";
        if (!values.empty())
            std::snprintf(text, sizeof text, "%.2f", Median(values));
        return std::string(text);
    };
    for (std::size_t c = 0; c < configs.size(); ++c)
        std::printf("%-58s %8s %10s %10s %10s %10s %10s\n", configs[c].Label().c_str(),
                    median(results.ToWalk(c)).c_str(), median(results.ToWalkThenSave(c)).c_str(),
                    median(results.CpuToWalkAndSave(c)).c_str(), median(results.ToBaseline(c)).c_str(),
                    median(results.CpuToBaseline(c)).c_str(), median(results.Win32ToProgram(c)).c_str());
    std::printf("targets: /walk >= 0.8 on loopback, >= 0.99 over a round trip; /walk+save >= 1.1; cpu/(w+s) <= 1.25\n");
}

}  // namespace orrindale::bench
