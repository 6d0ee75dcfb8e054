#pragma once
// The statistics every measure program of the benchmark reports with.
#include <string>
#include <vector>

namespace orrindale::bench {

// The usual median: the middle value, or the mean of the middle pair when
// there is an even number of them; 0 when there are none.
double Median(std::vector<double> values);

// "median (min-max)" of values, each scaled by scale, with decimals places.
std::string Spread(const std::vector<double>& values, double scale, int decimals);

}  // namespace orrindale::bench
