/*
 * Keeps samples by configuration and column label, and derives ratios between columns. Add
 * appends, so a sample's position in its column serves as its round, and columns are paired by
 * that position alone. The ratio methods all go through PerRound, where the order of the labels
 * fixes the indexes their formulas use.
 */
#include "Results.h"

#include <algorithm>
#include <cstdint>

namespace orrindale::bench {

// The order is kept separately because the samples' map sorts its labels.
void Results::Add(std::size_t config, const std::string& label, const Sample& sample)
{
    std::vector<std::string>& order = order_[config];
    if (std::find(order.begin(), order.end(), label) == order.end())
        order.push_back(label);
    samples_[config][label].push_back(sample);
}

std::vector<std::string> Results::Labels(std::size_t config) const
{
    const auto found = order_.find(config);
    return found == order_.end() ? std::vector<std::string>() : found->second;
}

// The pointer leads into the map; a later Add to the same column may move the samples it holds.
const std::vector<Sample>* Results::SamplesOf(std::size_t config, const std::string& label) const
{
    const auto samples = samples_.find(config);
    if (samples == samples_.end())
        return nullptr;
    const auto found = samples->second.find(label);
    return found == samples->second.end() ? nullptr : &found->second;
}

// The shortest column sets the number of rounds: 3, 3 and 2 samples give two values.
template <class Of>
std::vector<double> Results::PerRound(std::size_t config, const std::vector<std::string>& labels, Of of) const
{
    std::vector<const std::vector<Sample>*> columns;
    // Any real size is smaller, so labels must not be empty.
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
        Row row;
        for (const std::vector<Sample>* column : columns)
            row.push_back(&(*column)[round]);
        values.push_back(of(row));
    }
    return values;
}

std::vector<double> Results::ToWalk(std::size_t c) const
{
    return RateTo(c, kWalk);
}

std::vector<double> Results::ToWalkThenSave(std::size_t c) const
{
    // Adds the times per appid: 1500/s against 2000/s and 3000/s gives 0.75 + 0.5 = 1.25.
    return PerRound(c, {programLabel_, kWalk, kSave},
                    [](const Row& s) { return s[0]->rate * (1 / s[1]->rate + 1 / s[2]->rate); });
}

std::vector<double> Results::CpuToWalkAndSave(std::size_t c) const
{
    return PerRound(c, {programLabel_, kWalk, kSave},
                    [](const Row& s) { return s[0]->walkCpuSeconds / (s[1]->walkCpuSeconds + s[2]->walkCpuSeconds); });
}

std::vector<double> Results::ToBaseline(std::size_t c) const
{
    return RateTo(c, kBaseline);
}

std::vector<double> Results::CpuToBaseline(std::size_t c) const
{
    return PerRound(c, {programLabel_, kBaseline},
                    [](const Row& s) { return s[0]->walkCpuSeconds / s[1]->walkCpuSeconds; });
}

std::vector<double> Results::Win32ToProgram(std::size_t c) const
{
    // Turned round from the others: above 1 the Win32 program is faster.
    return PerRound(c, {programLabel_, kWin32}, [](const Row& s) { return s[1]->rate / s[0]->rate; });
}

std::vector<double> Results::RateTo(std::size_t c, const std::string& other) const
{
    return PerRound(c, {programLabel_, other}, [](const Row& s) { return s[0]->rate / s[1]->rate; });
}

}  // namespace orrindale::bench
