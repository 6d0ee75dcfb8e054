#!/usr/bin/env bash
# Builds the benchmark in Release and runs it; arguments go to orrindale_bench
# (see bench/README.md), e.g. bench/run.sh --appids 50000 --rounds 3.
# ORRINDALE_BENCH_BASELINE=<revision> also builds that revision's measured
# run (from `git archive`, in build/baseline-<revision>) and runs it beside
# the program as the column "baseline build".
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
build=${ORRINDALE_BENCH_BUILD:-build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target orrindale_bench

args=("$@")
if [[ -n ${ORRINDALE_BENCH_BASELINE:-} ]]; then
  revision=$(git rev-parse --short "$ORRINDALE_BENCH_BASELINE^{commit}")
  old=$PWD/build/baseline-$revision
  if [[ ! -x $old/src/build/release/bench/orrindale_bench_run ]]; then
    rm -rf "$old/src"
    mkdir -p "$old/src"
    git archive "$revision" | tar -x -C "$old/src"
    (cd "$old/src" && cmake --preset release >/dev/null && cmake --build build/release --target orrindale_bench_run)
  fi
  args+=(--baseline "$old/src/build/release/bench/orrindale_bench_run")
fi
exec "$build/bench/orrindale_bench" "${args[@]}"
