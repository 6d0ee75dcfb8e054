#!/usr/bin/env bash
# Runs a command against an X server of its own: Xvfb, on a display number it
# picks itself (so runs side by side never collide), that only a client with
# this run's cookie may use, stopped when the command ends. Exits with the
# command's status. When the server cannot come up it says so, with the
# server's own words, and fails: the command never runs without a display.
#   run_on_xvfb.sh COMMAND [ARGUMENT...]
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 2
fi
for tool in Xvfb xauth mcookie; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool is not installed (tools/setup.sh installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
server=
finish() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

# The server takes every cookie in its file whatever display the entry names,
# and its number is only known once it runs: so the server's file names a
# placeholder and the client's is written when the number arrives.
cookie=$(mcookie)
touch "$work/server-auth" "$work/client-auth"
xauth -q -f "$work/server-auth" add :0 . "$cookie"

# Xvfb writes the display number to fd 3 once it accepts connections, and
# closes it if it gives up first.
mkfifo "$work/ready"
Xvfb -displayfd 3 -auth "$work/server-auth" -nolisten tcp -screen 0 1280x1024x24 \
  3>"$work/ready" </dev/null >"$work/server.log" 2>&1 &
server=$!
exec 4<"$work/ready"
display=
read -r -t 20 display <&4 || true
exec 4<&-
if [[ ! $display =~ ^[0-9]+$ ]]; then
  echo "$0: Xvfb did not start; it said:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

export XAUTHORITY=$work/client-auth
xauth -q add ":$display" . "$cookie"
export DISPLAY=:$display
status=0
"$@" || status=$?
exit "$status"
