#!/usr/bin/env bash
# Runs a command with an accessibility bus of its own, as a screen reader's
# desktop has one: a private D-Bus session and on it the AT-SPI bus
# (at-spi-bus-launcher), both gone when the command ends. Qt's accessibility
# is told to stay on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON), so that it hands
# every event of its widgets on: to the bus, or to a test's update handler.
# Qt's xcb platform finds the bus this way, so run it on an X server
# (run_on_xvfb.sh). Exits with the command's status; fails, never skips, when
# a tool is missing.
#   run_with_accessibility_bus.sh COMMAND [ARGUMENT...]
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 2
fi

if [[ ${ORRINDALE_SESSION_BUS:-} != 1 ]]; then
  for tool in dbus-run-session dbus-send; do
    if ! command -v "$tool" >/dev/null; then
      echo "$0: $tool is not installed (Debian's dbus-daemon and dbus-bin)" >&2
      exit 1
    fi
  done
  # dbus-run-session ends the session's daemon when the command ends.
  ORRINDALE_SESSION_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  if [[ -x $candidate ]]; then
    launcher=$candidate
    break
  fi
done
if [[ -z $launcher ]]; then
  echo "$0: at-spi-bus-launcher is not installed (Debian's at-spi2-core)" >&2
  exit 1
fi

# The launcher and the bus daemon it starts stay in a process group of their
# own, which is stopped as a whole.
setsid "$launcher" </dev/null >/dev/null 2>&1 &
group=$!
finish() {
  kill -TERM -- "-$group" 2>/dev/null || true
  wait "$group" 2>/dev/null || true
}
trap finish EXIT

# Qt looks for the bus once, when it starts: the launcher must own its name by then.
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
status=0
"$@" || status=$?
exit "$status"
