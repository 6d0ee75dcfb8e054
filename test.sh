#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test twice: in a plain
# build and under AddressSanitizer + UndefinedBehaviorSanitizer; then runs each
# fuzz target for a while.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh

jobs=$(nproc)
status=0
run_suite() {
  local dir=$1; shift
  echo "=== $dir"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
}

run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DORRINDALE_SANITIZE=ON

# Each fuzz target for $ORRINDALE_FUZZ_SECONDS (60 by default), built with clang
# under ASan + UBSan; an input that crashes one fails the tests.
echo "=== build/fuzz"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORRINDALE_FUZZ=ON \
  -DORRINDALE_BUILD_APP=OFF -DORRINDALE_BUILD_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
tools/fuzz.sh build/fuzz || status=1

exit $status
