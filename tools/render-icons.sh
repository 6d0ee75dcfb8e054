#!/usr/bin/env bash
# Renders the desktop's PNG icons from the SVG, which is their source. Run it
# after changing the SVG and commit the PNGs: the build only copies them, so it
# runs nothing it has built and needs no renderer. Needs rsvg-convert
# (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../app/desktop/icons/hicolor"
id=io.github.orrindale.Orrindale
for size in 16 32 48 64 128 256; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "scalable/apps/$id.svg" -o "${size}x${size}/apps/$id.png"
done
