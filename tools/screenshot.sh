#!/usr/bin/env bash
# Makes the README's picture of the window (docs/window.png, or the path
# given): builds the program in Release (build/release, or
# $ORRINDALE_BENCH_BUILD) and runs window_screenshot, which starts a local
# nginx with a few generated pictures, Xvfb with openbox, and the program's
# real window over a short range, and grabs the window with its frame once the
# run has completed. Installs what it needs first (tools/setup.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
build=${ORRINDALE_BENCH_BUILD:-build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target window_screenshot
output=${1:-docs/window.png}
mkdir -p "$(dirname "$output")"
"$build/bench/window_screenshot" "$output" 40
