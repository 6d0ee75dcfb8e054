#!/usr/bin/env bash
# Runs a Windows console program under wine, in a wine prefix of the build
# folder's own, PREFIX, so that whoever built the folder runs its tests, root
# or not, and nothing lands in the home folder:
#   run_under_wine.sh PREFIX PROGRAM.exe [ARGUMENTS...]
#   run_under_wine.sh PREFIX --start   makes the prefix when it is missing and
#                                      starts its wine server for the tests
#   run_under_wine.sh PREFIX --stop    ends that server and what still runs in it
#   run_under_wine.sh PREFIX --display PROGRAM.exe [ARGUMENTS...]
#                                      the same, said of a program with
#                                      windows: every program runs on the
#                                      prefix's own Xvfb, started on the first
#                                      program's start and ended by --stop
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
# Never the desktop's display: every program gets the prefix's own X server
# (start_display below).
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY

# The prefix's Xvfb, framed by openbox: started once however many programs ask at the same time,
# apart from this script's output (which CTest would otherwise wait for), on
# a display number the X server picks itself; its number and process are kept
# beside the prefix for the next programs and for --stop.
start_display() {
  local display_file=$prefix.display
  (
    flock 9
    if [[ -s $display_file ]] && kill -0 "$(cut -d' ' -f2 "$display_file")" 2>/dev/null; then
      exit 0
    fi
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    # Without the lock (fd 9), which it would otherwise hold for as long as
    # it runs, so that the next program waited here for ever.
    setsid Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$fifo" 9>&- </dev/null >/dev/null 2>&1 &
    local pid=$!
    local number
    read -r -t 20 number <"$fifo" || true
    rm -f "$fifo"
    if [[ -z ${number-} ]]; then
      echo "run_under_wine.sh: Xvfb did not start" >&2
      exit 1
    fi
    # A window manager on it: without one, wine waits two seconds for every
    # top-level window it hides to be withdrawn. The programs start once it
    # has taken the display. Its home is the prefix's, so that no one's own
    # configuration counts.
    mkdir -p "$prefix.home"
    HOME=$prefix.home DISPLAY=:$number setsid openbox --sm-disable 9>&- </dev/null >/dev/null 2>&1 &
    local wm=$!
    local tries=0
    until DISPLAY=:$number xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
      tries=$((tries + 1))
      if ((tries > 100)) || ! kill -0 "$wm" 2>/dev/null; then
        echo "run_under_wine.sh: openbox did not take the display" >&2
        kill "$pid" "$wm" 2>/dev/null || true
        exit 1
      fi
      sleep 0.1
    done
    echo "$number $pid $wm" >"$display_file"
  ) 9>"$prefix.display.lock"
  DISPLAY=:$(cut -d' ' -f1 "$display_file")
  export DISPLAY
}

stop_display() {
  local display_file=$prefix.display
  if [[ -s $display_file ]]; then
    kill $(cut -d' ' -f3 "$display_file") $(cut -d' ' -f2 "$display_file") 2>/dev/null || true
    rm -f "$display_file"
  fi
}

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
    # The session's desktop is made with the prefix, on the display every
    # program then uses: made without one, it would have none for the
    # programs with windows.
    start_display
    # Started apart, with nothing of this script's output, which it would
    # otherwise hold open; one that runs already stays as it is.
    wineserver -p30 </dev/null >/dev/null 2>&1 || true
    make_prefix
    exit 0
    ;;
  --stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    stop_display
    exit 0
    ;;
  --display)
    shift
    ;;
esac

mkdir -p "$prefix"
# Every program gets the display, with windows or not: the wine session's
# desktop is made by the first program that needs one, on that program's
# display, and a window program after a console one would otherwise find a
# desktop with no display at all and make no window.
start_display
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
