#pragma once
#include <cstdint>
#include <string>

namespace orrindale::bench {

// wrk's script for the walking ceiling: one connection asks for the header
// of every appid of 1..last in order, one request at a time, like the run,
// with the client's own fixed header fields, and ends wrk once the last
// answer is in. It prints the walk's time, from the first request to the
// last answer ("walk_microseconds=<us>"), and what wrk counted
// ("completed=<n> status_errors=<n> other_errors=<n>").
std::string WalkScript(std::int64_t last);

}  // namespace orrindale::bench
