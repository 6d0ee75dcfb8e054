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
# Where the machine has two cores or more, the server's side (nginx and the
# delaying proxy) runs on core 0 and everything else (the program, the
# baseline, wrk, curl, wget, the X server, the saving alone) on the others, as
# with a remote host; ORRINDALE_BENCH_PIN=0 leaves every process free to run
# anywhere.
cores=$(nproc)
if [[ ${ORRINDALE_BENCH_PIN:-1} != 0 && $cores -ge 2 ]]; then
  export ORRINDALE_BENCH_SERVER_CPUS=0
  exec taskset -c 1-$((cores - 1)) "$build/bench/orrindale_bench" "${args[@]}"
fi
exec "$build/bench/orrindale_bench" "${args[@]}"
