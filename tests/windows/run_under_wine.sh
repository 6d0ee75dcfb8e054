#!/usr/bin/env bash
# Runs a Windows console program under wine, in a wine prefix of the build
# folder's own, PREFIX, so that whoever built the folder runs its tests, root
# or not, and nothing lands in the home folder:
#   run_under_wine.sh PREFIX PROGRAM.exe [ARGUMENTS...]
#   run_under_wine.sh PREFIX --start   makes the prefix when it is missing and
#                                      starts its wine server for the tests
#   run_under_wine.sh PREFIX --stop    ends that server and what still runs in it
# CTest starts and stops the server around the tests (a fixture), so that
# they all run in one wine session: no session ends, and none starts anew,
# while a test runs. The server ends by itself half a minute after its last
# program should the stop not come.
set -euo pipefail
prefix=$1
shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko: the prefix would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs need no display; without one, wine shows no dialog either.
unset DISPLAY WAYLAND_DISPLAY

# Makes the prefix whole before any program runs in it, once however many
# start at the same time: the mark goes in once wineboot has ended (wine
# writes the prefix's own files early, while it is still setting it up).
make_prefix() {
  local ready=$prefix/.orrindale-ready
  [[ -e $ready ]] && return
  (
    flock 9
    if [[ ! -e $ready ]]; then
      wineboot --init </dev/null >/dev/null 2>&1
      touch "$ready"
    fi
  ) 9>"$prefix.lock"
}

case ${1-} in
  --start)
    mkdir -p "$prefix"
    # Started apart, with nothing of this script's output, which it would
    # otherwise hold open; one that runs already stays as it is.
    wineserver -p30 </dev/null >/dev/null 2>&1 || true
    make_prefix
    exit 0
    ;;
  --stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    exit 0
    ;;
esac

mkdir -p "$prefix"
make_prefix
# The program's output goes through a file: the helper programs that wine
# starts beside the first program of a session would inherit a pipe and hold
# it open (and CTest would wait for them) until they end.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
wine "$@" >"$output" 2>&1 </dev/null || status=$?
cat "$output"
exit $status
