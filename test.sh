#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test twice: in a plain
# build and under AddressSanitizer + UndefinedBehaviorSanitizer; then runs each
# fuzz target for a while. Says at the end how long each step took.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh test

jobs=$(nproc)
status=0
timings=()
# Runs a step, notes its wall time and returns its status.
timed() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  timings+=("$name: $((SECONDS - start)) s")
  return $rc
}
# The presets (CMakePresets.json) say how each build is configured.
build() {
  echo "=== build/$1"
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}
run_tests() {
  ctest --preset "$1" -j "$jobs"
}

timed "plain build" build test
timed "plain tests" run_tests test || status=1
timed "sanitized build" build sanitize
# The fuzz targets build (with clang) while the sanitized tests run: many of
# those wait on servers and timers rather than use the processors. Its output
# goes to a log, shown once the tests are done.
fuzz_log=$(mktemp)
trap 'rm -f "$fuzz_log"' EXIT
fuzz_start=$SECONDS
(build fuzz) >"$fuzz_log" 2>&1 &
fuzz_build=$!
timed "sanitized tests (with the fuzz build beside them)" run_tests sanitize || status=1
fuzz_status=0
wait "$fuzz_build" || fuzz_status=$?
timings+=("fuzz build, beside the sanitized tests: $((SECONDS - fuzz_start)) s in all")
cat "$fuzz_log"

# Each fuzz target for $ORRINDALE_FUZZ_SECONDS (60 by default), built with clang
# under ASan + UBSan; an input that crashes one fails the tests.
if ((fuzz_status == 0)); then
  timed "fuzzing" tools/fuzz.sh build/fuzz || status=1
else
  echo "!!! the fuzz targets did not build"
  status=1
fi

echo "=== how long each step took"
printf '  %s\n' "${timings[@]}"
exit $status
