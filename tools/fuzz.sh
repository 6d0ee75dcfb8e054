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

# A smaller quarantine and shorter allocation stacks than the defaults: the
# inputs are small and short-lived, and with the defaults most of the time went
# to the allocator's bookkeeping (3 times fewer inputs a second).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=16:malloc_context_size=5}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target; its output goes to its log, and a failure leaves a mark.
fuzz() {
  local target=$1 seeds=$2 dict=$3; shift 3
  local corpus=$build/fuzz-corpus/$target artifacts=$build/fuzz-artifacts/$target/
  local log=$build/fuzz-$target.log
  rm -f "$log.failed"
  mkdir -p "$corpus" "$artifacts"
  "$bin/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$dict" -artifact_prefix="$artifacts" "$@" "$corpus" "$seeds" >"$log" 2>&1 || touch "$log.failed"
}

# Says how a target did: its figures, or its log's end and the crashing input.
report() {
  local target=$1 log=$build/fuzz-$1.log artifacts=$build/fuzz-artifacts/$1/
  echo "--- $target for $seconds s (log: $log)"
  if [[ -e $log.failed ]]; then
    status=1
    tail -n 60 "$log"
    echo "!!! $target failed; its input is in $artifacts:"
    ls -l "$artifacts"
  else
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::' "$log" || true
  fi
}

# Each target is single-threaded: as many run at once as there are cores, so
# the same fuzzing takes a fraction of the time.
targets=(http_response_fuzz response_reader_fuzz header_picture_fuzz jpeg_decode_fuzz)
run() {
  case $1 in
  http_response_fuzz) fuzz "$1" "$build/fuzz-seeds/http" "$root/fuzz/http.dict" ;;
  # Short inputs keep it fast; they reach every bound, which it makes small.
  response_reader_fuzz) fuzz "$1" "$build/fuzz-seeds/reader" "$root/fuzz/http.dict" -max_len=1024 ;;
  header_picture_fuzz) fuzz "$1" "$build/fuzz-seeds/picture" "$root/fuzz/jpeg.dict" ;;
  jpeg_decode_fuzz) fuzz "$1" "$build/fuzz-seeds/picture" "$root/fuzz/jpeg.dict" ;;
  esac
}
at_once=$(nproc)
for ((i = 0; i < ${#targets[@]}; i += at_once)); do
  for target in "${targets[@]:i:at_once}"; do
    run "$target" &
  done
  wait
done

status=0
for target in "${targets[@]}"; do
  report "$target"
done
exit $status
