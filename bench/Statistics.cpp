/*
 * Reduces a series of measurements to its median and to a short text that shows the median beside
 * the extremes.
 */
#include "Statistics.h"

#include <algorithm>
#include <cstdio>

namespace orrindale::bench {

double Median(std::vector<double> values)
{
    // Without this return, an empty list would index values[n / 2 - 1] out of range.
    if (values.empty())
        return 0;
    // Sorts the function's own copy, so the caller's order stays.
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Spread(const std::vector<double>& values, double scale, int decimals)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, Median(values) * scale, decimals, *low * scale,
                  decimals, *high * scale);
    return text;
}

}  // namespace orrindale::bench
