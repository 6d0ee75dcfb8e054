#!/usr/bin/env bash
# Runs the long run (6000 appids, half of them pictures) under valgrind's leak
# checker; any lost block or memory error fails it:
#
#   tools/leakcheck.sh <build dir of a plain build>
#
# Needs valgrind (apt-get install valgrind). The sanitizer build checks the same
# run with LeakSanitizer on every ./test.sh.
set -euo pipefail
build=${1:?usage: tools/leakcheck.sh <build dir>}
cmake --build "$build" --target fault_leak_test
valgrind --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect --error-exitcode=9 \
  "$build/tests/fault_leak_test"
