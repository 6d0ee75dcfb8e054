/*
 * Runs one tool at a time over a configuration's range and turns the run into a Sample. The
 * constructor prepares what the runs share: the display, a proxy for each round trip, the scripts
 * for wrk and the address list for wget. A run that saves pictures first resets the common output
 * folder, then measures, then checks what was left there, so two runs must not overlap. A failed
 * command or an unexpected result throws, and no Sample comes of it.
 */
#include "Runners.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

#include "HeaderPicture.h"
#include "PictureFile.h"
#include "Process.h"
#include "ProcessFigures.h"
#include "StoreAddress.h"
#include "WalkScript.h"

namespace orrindale::bench {

namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::RunProcess;

// An empty folder at path, whatever was there.
void EmptyFolder(const fs::path& path)
{
    fs::remove_all(path);
    fs::create_directories(path);
}

// Counts the entries directly in folder, whatever their kind, so a stray subfolder counts too.
std::size_t CountFiles(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Checks that folder holds "<appid>.jpg" for every picture of 1..appids, byte
// for byte as served, and nothing else.
void VerifyPictures(const std::string& tool, const fs::path& folder, const Site& site, std::int64_t appids)
{
    // The count has to be checked as well as the contents: the loop below looks only at the
    // expected names, and together with an equal count that rules out extra files.
    const auto expected = static_cast<std::size_t>(Site::PicturesIn(1, appids));
    if (const std::size_t files = CountFiles(folder); files != expected)
        throw std::runtime_error(tool + " left " + std::to_string(files) + " files, not " + std::to_string(expected));
    // Pictures belong to the multiples of 5: a range up to 12 has 5.jpg and 10.jpg.
    for (std::int64_t appid = 5; appid <= appids; appid += 5)
        if (test::ReadFile(folder / (std::to_string(appid) + ".jpg")) != site.PictureOf(appid))
            throw std::runtime_error(tool + " saved appid " + std::to_string(appid) + " wrong");
}

// Fills folder with every picture of 1..appids as a run would have left it:
// a re-run over it replaces each one.
void FillFolder(const fs::path& folder, const Site& site, std::int64_t appids)
{
    // Emptied first, as files left by a longer range would make the later count fail.
    EmptyFolder(folder);
    for (std::int64_t appid = 5; appid <= appids; appid += 5)
        test::WriteFile(folder / (std::to_string(appid) + ".jpg"), site.PictureOf(appid));
}

// A peer's measurement: its rate and its whole process's costs.
Sample PeerSample(std::int64_t appids, double seconds, const ProcessResult& r)
{
    // The CPU time is given twice, as the whole process's and as the walk's, because a peer does
    // nothing but the walk. The stall is marked as not measured, and the fields left out keep
    // their defaults. 1000 appids in 0.5 s make a rate of 2000.
    return {static_cast<double>(appids) / seconds, r.cpuSeconds, r.peakRssKb, -1, 0, r.cpuSeconds};
}

}  // namespace

// The paths are built from work_, so the class must declare work_ before errorLog_, output_ and
// list_: members are initialised in the order of their declaration, not of this list.
Runners::Runners(const Options& options, const std::vector<Config>& configs)
    : options_(options),
      site_(options.appids),
      errorLog_(work_.Path() / "tools.log"),
      output_(work_.Path() / "out"),
      list_(work_.Path() / "addresses.txt")
{
    for (const Config& config : configs) {
        // One display serves every xcb configuration; the core alone needs none.
        if (config.platform == "xcb" && !display_ && !options_.core)
            display_ = std::make_unique<test::FramedDisplay>();
        // Configurations with the same round trip share a proxy. It is given half of the round
        // trip in microseconds: 40 ms becomes 20000.
        if (config.rttMs > 0 && !proxies_.count(config.rttMs))
            proxies_[config.rttMs] =
                std::make_unique<DelayProxy>(site_.Port(), std::chrono::microseconds(config.rttMs * 500));
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before a run reads it. Configurations with equal ranges write the same file again.
        std::ofstream(ScriptOf(config)) << WalkScript(config.appids);
    }
    // The list has a line for every appid, so it is written only when wget is among the tools.
    // Anything added to the constructor below this return would depend on that too.
    if (std::find(options_.tools.begin(), options_.tools.end(), "wget") == options_.tools.end())
        return;
    std::ofstream list(list_);
    for (std::int64_t appid = 1; appid <= options_.appids; ++appid)
        list << site_.Url(store::HeaderPath(appid)) << '\n';
}

std::vector<std::pair<long long, unsigned>> Runners::Proxies() const
{
    std::vector<std::pair<long long, unsigned>> ports;
    for (const auto& [rtt, proxy] : proxies_)
        ports.emplace_back(rtt, proxy->Port());
    return ports;
}

// A round trip of 0 goes straight to the site. Any other must come from a configuration the
// constructor saw, or at() throws.
std::uint16_t Runners::PortOf(const Config& config) const
{
    return config.rttMs == 0 ? site_.Port() : proxies_.at(config.rttMs)->Port();
}

std::string Runners::UrlOf(const Config& config, std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(PortOf(config)) + std::string(path);
}

// The name depends on the range alone, which is all that WalkScript is given.
fs::path Runners::ScriptOf(const Config& config) const
{
    return work_.Path() / ("walk-" + std::to_string(config.appids) + ".lua");
}

// Keeps the last 4000 bytes, so that an error message stays readable: a log of 5000 bytes is cut
// at 1000, perhaps in the middle of a line. A log that cannot be opened gives just the newline.
std::string Runners::ToolsLogTail() const
{
    std::ifstream in(errorLog_, std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    return "\n" + log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

// Called before a run's clock starts, so filling the folder does not count in its figures.
void Runners::PrepareFolder(const Config& config)
{
    if (config.fullFolder)
        FillFolder(output_, site_, config.appids);
    else
        EmptyFolder(output_);
}

// The rate comes from the seconds the program reports itself, not from the process's wall time, so
// start-up does not lower it. The whole process's CPU time and peak memory come from RunProcess.
Sample Runners::Program(const Config& config, const fs::path& run)
{
    PrepareFolder(config);
    // The order matters: the wrapper comes first, then env with its assignments, then the program.
    // env takes the first word without "=" as the command, so DISPLAY has to be added before the
    // path of run.
    std::vector<std::string> command = options_.wrap;
    command.insert(command.end(), {"env", "QT_QPA_PLATFORM=" + config.platform});
    if (display_)
        command.push_back("DISPLAY=" + display_->Name());
    command.insert(command.end(), {run.string(), std::to_string(PortOf(config)), "1", std::to_string(config.appids),
                                   output_.string(), options_.core ? "core" : "window"});
    // The server outlives the run, so its share is the difference between two readings. Without X
    // the value is -1, which the report takes as not measured.
    const bool x11 = display_ && config.platform == "xcb";
    const double serverCpuBefore = x11 ? display_->ServerCpuSeconds() : 0;
    const ProcessResult r = RunProcess(command, errorLog_);
    const double serverCpu = x11 ? display_->ServerCpuSeconds() - serverCpuBefore : -1;
    double seconds = 0, stall = 0, stallAt = 0, cpu = 0, windowCpu = 0;
    long count = 0;
    // sscanf matches from the very start of the output, so the figures must be the first thing the
    // program prints. Fewer than six values count as a failed run, even with exit code 0.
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
    // Optional, unlike the figures above: without it the counts stay at -1 and the report leaves
    // them out.
    if (const auto at = r.output.find("switches="); at != std::string::npos)
        std::sscanf(r.output.c_str() + at, "switches=%ld,%ld,%ld,%ld", &sample.switches[0], &sample.switches[1],
                    &sample.switches[2], &sample.switches[3]);
    return sample;
}

// Does what Program does, with the executable started through wine. The peak memory is read from
// the program's own line, which therefore has seven values instead of six.
Sample Runners::Win32Program(const Config& config)
{
    PrepareFolder(config);
    // Wine shows the machine's / as the drive Z:.
    std::string folder = "Z:" + output_.string();
    // The program gets a Windows path: /tmp/out becomes Z:\tmp\out. VerifyPictures still reads the
    // same folder by its native path.
    std::replace(folder.begin(), folder.end(), '/', '\\');
    std::vector<std::string> command = options_.wine;
    command.insert(command.end(), {options_.win32, std::to_string(PortOf(config)), "1", std::to_string(config.appids),
                                   folder, options_.core ? "core" : "window"});
    const ProcessResult r = RunProcess(command, errorLog_);
    // Wine may say something of its own before the program's line.
    const auto at = r.output.find("seconds=");
    double seconds = 0, stall = 0, stallAt = 0, cpu = 0, windowCpu = 0;
    long count = 0, peakKb = 0;
    // The test for npos has to come before sscanf, which would otherwise start reading far outside
    // the output.
    if (r.exitCode != 0 || at == std::string::npos ||
        std::sscanf(r.output.c_str() + at,
                    "seconds=%lf count=%ld stall_ms=%lf stall_at=%lf cpu=%lf window_cpu=%lf peak_kb=%ld", &seconds,
                    &count, &stall, &stallAt, &cpu, &windowCpu, &peakKb) != 7)
        throw std::runtime_error("the Win32 program's run did not complete: " + r.output + ToolsLogTail());
    if (count != Site::PicturesIn(1, config.appids))
        throw std::runtime_error("the Win32 program reported " + std::to_string(count) + " pictures");
    VerifyPictures("the Win32 program", output_, site_, config.appids);
    // The process's own figures: wine's server and helpers are not the
    // program's.
    return {static_cast<double>(config.appids) / seconds, cpu, peakKb, stall, stallAt, cpu, windowCpu};
}

// curl expands [1-N] itself and puts the current number in place of #1, so appid 5 is saved as
// 5.jpg, the name VerifyPictures looks for. The rate is taken over the process's wall time,
// start-up included.
Sample Runners::Curl(const Config& config)
{
    EmptyFolder(output_);
    // One process, one handle, the URLs one after another; a 404 writes no
    // file and (with -f) costs curl its connection.
    const ProcessResult r =
        RunProcess({"curl", "-s", "-f",
                    UrlOf(config, std::string(store::kHeaderPathPrefix) + "[1-" + std::to_string(config.appids) + "]" +
                                      std::string(store::kHeaderPathSuffix)),
                    "-o", (output_ / "#1.jpg").string()},
                   errorLog_);
    if (r.exitCode != 0 && r.exitCode != 22)  // 22: the last address answered 404
        throw std::runtime_error("curl failed with " + std::to_string(r.exitCode));
    VerifyPictures("curl", output_, site_, config.appids);
    return PeerSample(config.appids, r.wallSeconds, r);
}

Sample Runners::Wget()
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
    // The pictures lie in folders by path here, not as <appid>.jpg, so VerifyPictures does not
    // apply. Only regular files are counted, since the recursive walk also meets the folders.
    std::size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(output_))
        files += entry.is_regular_file() ? 1 : 0;
    if (files != static_cast<std::size_t>(Site::PicturesIn(1, options_.appids)))
        throw std::runtime_error("wget left " + std::to_string(files) + " files");
    return PeerSample(options_.appids, r.wallSeconds, r);
}

// The time limit grows with the range and the delay: 10000 appids at 40 ms get 60 + 100 + 800 =
// 960 s, where the round trips alone take 400 s.
Sample Runners::Wrk(const Config& config)
{
    // Ample time for the walk; the script ends wrk as soon as it is done.
    const std::int64_t limit = 60 + config.appids / 100 + config.appids * config.rttMs / 500;
    const ProcessResult r = RunProcess(
        {"wrk", "-t1", "-c1", "-d" + std::to_string(limit) + "s", "-s", ScriptOf(config).string(), UrlOf(config, "/")},
        errorLog_);
    // The matches point into r.output, so r has to live as long as they are read.
    std::smatch time, counts;
    static const std::regex walkTime(R"(walk_microseconds=(\d+))");
    static const std::regex walkCounts(R"(completed=(\d+) status_errors=(\d+) other_errors=(\d+))");
    if (r.exitCode != 0 || !std::regex_search(r.output, time, walkTime) ||
        !std::regex_search(r.output, counts, walkCounts))
        throw std::runtime_error("wrk did not walk the range: " + r.output + ToolsLogTail());
    // Every appid answered once, those without a picture with a failure status.
    const std::int64_t missing = config.appids - Site::PicturesIn(1, config.appids);
    // With 200 pictures in 1000 appids, exactly 800 answers must be status errors, and no other
    // kind of error may occur.
    if (std::stoll(counts[1].str()) != config.appids || std::stoll(counts[2].str()) != missing ||
        std::stoll(counts[3].str()) != 0)
        throw std::runtime_error("wrk's walk met other answers than expected: " + r.output);
    // The rate uses the script's own time for the walk, in microseconds, while the CPU time is
    // that of the whole wrk process.
    return PeerSample(config.appids, std::stod(time[1].str()) / 1e6, r);
}

// Saves the pictures in this process, without any download. The rate still counts appids, not
// files: a range of 10000 writes 2000 pictures but is rated as 10000, so that it can be combined
// with the walk's rate in ToWalkThenSave.
Sample Runners::SaveAlone(const Config& config)
{
    PrepareFolder(config);
    const std::string folder = output_.string();
    // Only this thread's CPU time is read, so work on the process's other threads stays out of the
    // figure.
    const double cpuBefore = CpuSeconds(RUSAGE_THREAD);
    const auto started = std::chrono::steady_clock::now();
    PictureWriter writer;  // as the run has one
    for (std::int64_t appid = 5; appid <= config.appids; appid += 5) {
        const std::string path = PicturePath(folder, static_cast<std::int32_t>(appid));
        if (!writer.Write(path, site_.PictureOf(appid)) || !Exists(path))
            throw std::runtime_error("could not save " + path);
    }
    // Both readings are taken before VerifyPictures, which reads every file back and would
    // otherwise be charged to the saving.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = CpuSeconds(RUSAGE_THREAD) - cpuBefore;
    VerifyPictures("saving alone", output_, site_, config.appids);
    return {static_cast<double>(config.appids) / seconds, cpu, 0, -1, 0, cpu};
}

}  // namespace orrindale::bench
