#!/usr/bin/env bash
# Packs the desktop's PNG icons into the Windows program's icon file: an ICO
# that holds the PNG images as they are (Windows Vista and later read them).
# Run it after render-icons.sh has made new PNGs, and commit the .ico: the
# build only compiles it in.
#
#   make-windows-icon.sh [<hicolor dir> <app id> <output.ico>]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
hicolor=${1:-$root/app/desktop/icons/hicolor}
id=${2:-io.github.orrindale.Orrindale}
output=${3:-$root/win32/resources/Orrindale.ico}
sizes=(16 32 48 256)

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

files=()
for size in "${sizes[@]}"; do
  file=$hicolor/${size}x${size}/apps/$id.png
  [[ -f $file ]] || { echo "missing: $file" >&2; exit 1; }
  files+=("$file")
done

temporary=$(mktemp)
trap 'rm -f "$temporary"' EXIT
{
  le16 0; le16 1; le16 ${#sizes[@]}
  offset=$((6 + 16 * ${#sizes[@]}))
  for i in "${!sizes[@]}"; do
    size=${sizes[$i]}
    bytes=$(stat -c %s "${files[$i]}")
    side=$((size >= 256 ? 0 : size))  # 0 stands for 256
    printf "\\x$(printf %02x $side)\\x$(printf %02x $side)\\x00\\x00"
    le16 1; le16 32; le32 "$bytes"; le32 "$offset"
    offset=$((offset + bytes))
  done
  cat "${files[@]}"
} >"$temporary"
mv "$temporary" "$output"
trap - EXIT
