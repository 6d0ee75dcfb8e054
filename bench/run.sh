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
# The Win32 program beside the Linux one, under wine on an Xvfb of its own,
# in a wine prefix of the benchmark's own: from the Windows build
# (build/windows), built here when it is missing and what building it needs
# is there (tools/windows-deps.sh made build/windows-deps); without it the
# benchmark runs without that column. ORRINDALE_BENCH_WIN32=0 leaves it out.
windows=${ORRINDALE_BENCH_WINDOWS_BUILD:-build/windows}
wine_prefix=
if [[ ${ORRINDALE_BENCH_WIN32:-1} != 0 ]]; then
  if [[ ! -f $windows/build.ninja && -f build/windows-deps/prefix/lib/libjpeg.a ]] &&
    command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    cmake --preset windows -B "$windows" >/dev/null
  fi
  if [[ -f $windows/build.ninja ]]; then
    cmake --build "$windows" --target orrindale_bench_run >/dev/null 2>&1 || true
  fi
  if [[ -f $windows/bench/orrindale_bench_run.exe ]] && command -v wine >/dev/null; then
    wine_prefix=$PWD/$windows/bench-wine-prefix
    runner=$PWD/tests/windows/run_under_wine.sh
    "$runner" "$wine_prefix" --start
    trap '"$runner" "$wine_prefix" --stop' EXIT
    args+=(--win32 "$PWD/$windows/bench/orrindale_bench_run.exe" --wine "$runner $wine_prefix --display")
  else
    echo "bench/run.sh: no Windows build (cmake --preset windows && cmake --build build/windows): the Win32 program's column is left out" >&2
  fi
fi

# Where the machine has two cores or more, the server's side (nginx and the
# delaying proxy) runs on core 0 and everything else (the program, the
# baseline, wrk, curl, wget, the X server, the saving alone) on the others, as
# with a remote host; ORRINDALE_BENCH_PIN=0 leaves every process free to run
# anywhere.
cores=$(nproc)
if [[ ${ORRINDALE_BENCH_PIN:-1} != 0 && $cores -ge 2 ]]; then
  export ORRINDALE_BENCH_SERVER_CPUS=0
  taskset -c 1-$((cores - 1)) "$build/bench/orrindale_bench" "${args[@]}"
  exit
fi
"$build/bench/orrindale_bench" "${args[@]}"
