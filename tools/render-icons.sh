#!/usr/bin/env bash
# Renders the desktop's PNG icons from the SVG, which is their source. Run it
# after changing the SVG or the sizes, through the build, which gives it the
# app id and the sizes the top CMakeLists.txt names:
#   cmake --build build/release --target render-icons
# and commit the PNGs: the build only copies them, so it runs nothing it has
# built and needs no renderer. Needs rsvg-convert (Debian: librsvg2-bin).
#
#   render-icons.sh <hicolor dir> <app id> <size>...
set -euo pipefail
if (($# < 3)); then
  echo "usage: $0 <hicolor dir> <app id> <size>... (cmake --build <build dir> --target render-icons)" >&2
  exit 2
fi
hicolor=$1 id=$2
shift 2
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (Debian: librsvg2-bin)" >&2; exit 1; }
cd "$hicolor"
for size in "$@"; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "scalable/apps/$id.svg" -o "${size}x${size}/apps/$id.png"
done
