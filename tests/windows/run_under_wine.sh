#!/usr/bin/env bash
# Runs a Windows console program under wine, in a wine prefix of the build
# folder's own: PREFIX (made here on first use, once however many tests start
# at the same time), so that whoever built the folder runs its tests, root or
# not, and nothing lands in the home folder.
#   run_under_wine.sh PREFIX PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
prefix=$1
shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko: the prefix would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs need no display; without one, wine shows no dialog either.
unset DISPLAY WAYLAND_DISPLAY

# Made whole before any program runs in it: the mark goes in once wineboot
# and the wine server it started have ended (wine writes the prefix's own
# files early, while it is still setting it up).
ready=$prefix/.orrindale-ready
if [[ ! -e $ready ]]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [[ ! -e $ready ]]; then
      wineboot --init >/dev/null 2>&1
      wineserver --wait
      touch "$ready"
    fi
  ) 9>"$prefix.lock"
fi
# The program's output goes through a file: the wine server and the helper
# programs that wine starts beside the first program of a session would
# inherit a pipe and hold it open (and CTest would wait for them) until they
# end, seconds after the last program.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
wine "$@" >"$output" 2>&1 </dev/null || status=$?
cat "$output"
exit $status
