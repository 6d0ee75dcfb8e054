#pragma once
// The benchmark's measurements, kept per configuration and column, and the
// ratios between the columns that its targets are about, round by round.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orrindale::bench {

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

// The columns' labels.
inline constexpr const char* kCurl = "curl -f, globbing";
inline constexpr const char* kWget = "wget -i";
inline constexpr const char* kWalk = "wrk, walking the range";
inline constexpr const char* kSave = "saving alone";
inline constexpr const char* kBaseline = "baseline build";
inline constexpr const char* kWin32 = "Win32 program, wine";

class Results {
public:
    // core: the program's column runs the core alone.
    explicit Results(bool core) : programLabel_(core ? "program (core only)" : "program") {}

    const std::string& ProgramLabel() const { return programLabel_; }

    void Add(std::size_t config, const std::string& label, const Sample& sample);
    // The columns of config in the order they first ran.
    std::vector<std::string> Labels(std::size_t config) const;
    // A column's samples, one a round; null when it never ran.
    const std::vector<Sample>* SamplesOf(std::size_t config, const std::string& label) const;

    // The figures the targets are about, per round of one configuration in
    // which every column they need ran; empty when they never ran together.
    // The program's rate over the walk's:
    std::vector<double> ToWalk(std::size_t config) const;
    // ... over the walk's and the saving alone's taken one after the other
    // (the sum of their times):
    std::vector<double> ToWalkThenSave(std::size_t config) const;
    // The program's CPU per appid over that of the walk and the saving together:
    std::vector<double> CpuToWalkAndSave(std::size_t config) const;
    // The program's rate and CPU per appid over the baseline build's:
    std::vector<double> ToBaseline(std::size_t config) const;
    std::vector<double> CpuToBaseline(std::size_t config) const;
    // The Win32 program's rate under wine over the program's:
    std::vector<double> Win32ToProgram(std::size_t config) const;
    // The program's rate over another column's:
    std::vector<double> RateTo(std::size_t config, const std::string& other) const;

private:
    using Row = std::vector<const Sample*>;  // the columns' samples of one round
    // of(row) for each round in which every column of labels ran.
    template <class Of>
    std::vector<double> PerRound(std::size_t config, const std::vector<std::string>& labels, Of of) const;

    std::string programLabel_;
    std::map<std::size_t, std::vector<std::string>> order_;
    std::map<std::size_t, std::map<std::string, std::vector<Sample>>> samples_;
};

}  // namespace orrindale::bench
