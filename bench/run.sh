#!/usr/bin/env bash
# Builds the benchmark in Release and runs it; arguments go to orrindale_bench
# (see bench/README.md), e.g. bench/run.sh --appids 50000 --rounds 3
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
build=${ORRINDALE_BENCH_BUILD:-build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target orrindale_bench
exec "$build/bench/orrindale_bench" "$@"
