#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test twice: in a plain
# build and under AddressSanitizer + UndefinedBehaviorSanitizer; builds the
# Win32 program for 32-bit Windows and runs its tests under wine; then runs each fuzz
# target for a while. Says at the end how long each step took.
#
# The processors are kept busy: a build goes on beside each test run (many
# tests wait on servers and timers rather than compute), under nice, so that
# the tests get a processor whenever they want one. The steps:
#   plain build
#   plain tests      beside  the sanitized build
#   sanitized tests  beside  the fuzz targets' build (clang), the benchmark's
#                            and the Windows build (mingw-w64)
#   Windows tests    alone, under wine
#   fuzzing          alone: each target has a processor to itself
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh test

jobs=$(nproc)
status=0
timings=()
started=$SECONDS
# Runs a step, notes its wall time and returns its status.
timed() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  timings+=("$name: $((SECONDS - start)) s")
  return $rc
}
# The presets (CMakePresets.json) say how each build is configured.
configure() {
  cmake --preset "$1" >/dev/null
}
build() {
  echo "=== build/$1"
  configure "$1" && cmake --build --preset "$1" -j "$jobs"
}
run_tests() {
  ctest --preset "$1" -j "$jobs"
}
# The Windows build: libjpeg-turbo and GoogleTest built for Windows, once
# (tools/windows-deps.sh, in build/windows-deps), then the Win32 program and its tests.
build_windows() {
  tools/windows-deps.sh && build windows
}

# Builds go on beside a test run: each in the background, under nice, its
# output kept in a log of its own that is shown once the tests are done.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
declare -A beside_pid beside_start
beside() {
  local name=$1
  shift
  beside_start[$name]=$SECONDS
  (
    renice -n 10 -p "$BASHPID" >/dev/null || true  # only a courtesy to the tests
    "$@"
  ) >"$logs/$name" 2>&1 &
  beside_pid[$name]=$!
}
# Waits for a build started by beside; shows its output and returns its status.
finish() {
  local name=$1 rc=0
  wait "${beside_pid[$name]}" || rc=$?
  timings+=("$name (beside the tests): $((SECONDS - ${beside_start[$name]})) s")
  cat "$logs/$name"
  ((rc == 0)) || echo "!!! $name failed"
  return $rc
}

# Says how long each step took.
report() {
  echo "=== how long each step took"
  printf '  %s\n' "${timings[@]}"
  echo "  in all: $((SECONDS - started)) s"
}

if ! timed "plain build" build test; then
  report
  exit 1
fi

beside "sanitized build" build sanitize
timed "plain tests" run_tests test || status=1
if ! finish "sanitized build"; then
  report
  exit 1
fi

beside "fuzz build" build fuzz
beside "benchmark build" cmake --build --preset test -j "$jobs" --target orrindale_benchmarks
beside "Windows build" build_windows
timed "sanitized tests" run_tests sanitize || status=1
finish "benchmark build" || status=1
fuzz_status=0
finish "fuzz build" || fuzz_status=1

# The Windows build's tests, under wine (in a wine prefix of the build
# folder's own, made by the first of them).
if finish "Windows build"; then
  timed "Windows tests (wine)" run_tests windows || status=1
else
  status=1
fi

# Each fuzz target for $ORRINDALE_FUZZ_SECONDS (60 by default), built with clang
# under ASan + UBSan; an input that crashes one fails the tests.
if ((fuzz_status == 0)); then
  timed "fuzzing" tools/fuzz.sh build/fuzz || status=1
else
  echo "!!! the fuzz targets did not build"
  status=1
fi

report
exit $status
