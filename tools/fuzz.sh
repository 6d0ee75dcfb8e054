#!/usr/bin/env bash
# Runs each fuzz target for a while under AddressSanitizer + UBSan:
#
#   tools/fuzz.sh <build dir> [seconds per target]
#
# The build dir is configured by the fuzz preset (cmake --preset fuzz: clang,
# -DORRINDALE_FUZZ=ON). The seconds default to $ORRINDALE_FUZZ_SECONDS, or 60. Seeds are made
# anew from the tests' fixtures; what each target adds to its corpus stays in
# <build dir>/fuzz-corpus/<target> and carries over to the next run. A crash
# leaves its input in <build dir>/fuzz-artifacts/<target>/ and fails the script:
# turn it into a file under tests/regression/ (see the README there).
set -euo pipefail

build=${1:?usage: tools/fuzz.sh <build dir> [seconds per target]}
seconds=${2:-${ORRINDALE_FUZZ_SECONDS:-60}}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$build/fuzz

"$bin/orrindale_fuzz_seeds" "$build/fuzz-seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
fuzz() {
  local target=$1 seeds=$2 dict=$3; shift 3
  local corpus=$build/fuzz-corpus/$target artifacts=$build/fuzz-artifacts/$target/
  local log=$build/fuzz-$target.log
  mkdir -p "$corpus" "$artifacts"
  echo "--- $target for $seconds s (log: $log)"
  if "$bin/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
       -dict="$dict" -artifact_prefix="$artifacts" "$@" "$corpus" "$seeds" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::' "$log" || true
  else
    status=1
    tail -n 60 "$log"
    echo "!!! $target failed; its input is in $artifacts:"
    ls -l "$artifacts"
  fi
}

fuzz http_response_fuzz "$build/fuzz-seeds/http" "$root/fuzz/http.dict"
# Short inputs keep it fast; they reach every bound, which it makes small.
fuzz response_reader_fuzz "$build/fuzz-seeds/reader" "$root/fuzz/http.dict" -max_len=1024
fuzz header_picture_fuzz "$build/fuzz-seeds/picture" "$root/fuzz/jpeg.dict"
fuzz jpeg_decode_fuzz "$build/fuzz-seeds/picture" "$root/fuzz/jpeg.dict"
exit $status
