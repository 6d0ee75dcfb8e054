#pragma once
// What the benchmark prints: a line per measurement as it comes, a table and
// the ratios per configuration, and a summary of every configuration.
#include <cstddef>
#include <string>
#include <vector>

#include "Configurations.h"
#include "Results.h"

namespace orrindale::bench {

// The set-up's first lines: the range, nginx's port, the X server, the proxies.
void PrintSetUp(std::int64_t appids, std::int64_t pictures, std::size_t pictureBytes, unsigned port,
                const std::string& display, const std::vector<std::pair<long long, unsigned>>& proxies);

// One measurement of round (from 0) in config, as it comes.
void PrintSample(int round, const Config& config, const std::string& label, const Sample& sample);

// The table of configs[c]'s columns (medians of the rounds) and the ratios
// between them; with stall: the program's longest stall (not for the core alone).
void PrintConfiguration(const Results& results, const std::vector<Config>& configs, std::size_t c, bool stall);

// One line per configuration: the medians of the ratios the targets are about.
void PrintSummary(const Results& results, const std::vector<Config>& configs);

}  // namespace orrindale::bench
