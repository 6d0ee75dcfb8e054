#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test twice: in a plain
# build and under AddressSanitizer + UndefinedBehaviorSanitizer; then runs each
# fuzz target for a while.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh test

jobs=$(nproc)
status=0
# The presets (CMakePresets.json) say how each build is configured.
run_suite() {
  local preset=$1
  echo "=== build/$preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" || status=1
}

run_suite test
run_suite sanitize

# Each fuzz target for $ORRINDALE_FUZZ_SECONDS (60 by default), built with clang
# under ASan + UBSan; an input that crashes one fails the tests.
echo "=== build/fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
tools/fuzz.sh build/fuzz || status=1

exit $status
