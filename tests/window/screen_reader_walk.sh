#!/usr/bin/env bash
# Runs screen_reader_walk.py against the window program given: on an X server
# of its own (run_on_xvfb.sh), with an accessibility bus of its own
# (run_with_accessibility_bus.sh), with a home of its own so that nothing of
# the user's settings is read or written. A missing tool fails the walk,
# naming the package that brings it (tools/setup.sh test installs them).
#   screen_reader_walk.sh WINDOW_PROGRAM
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# Debian's Python: the AT-SPI bindings are its package, whatever python3
# comes first in the PATH.
python=/usr/bin/python3

missing=()
if [[ ! -x $python ]]; then
  missing+=("$python (python3)")
elif ! "$python" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null; then
  missing+=("Python's AT-SPI bindings (python3-pyatspi)")
fi
if ((${#missing[@]})); then
  printf -v list '%s; ' "${missing[@]}"
  echo "$0: not installed: ${list%; }. tools/setup.sh test installs them." >&2
  exit 1
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data
export XDG_RUNTIME_DIR=$home/runtime GSETTINGS_BACKEND=memory
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY
"$here/../support/run_on_xvfb.sh" "$here/../support/run_with_accessibility_bus.sh" \
  "$python" "$here/screen_reader_walk.py" "$1"
