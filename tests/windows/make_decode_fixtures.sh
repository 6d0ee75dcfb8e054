#!/usr/bin/env bash
# Makes, on the build machine, the pictures the Windows decode test reads:
# JPEGs by the JPEG tools' own compressor (cjpeg) from a photo-like picture,
# each beside its whole decode by the build machine's libjpeg (djpeg), the
# reference the Windows build's decode is held against.
#   make_decode_fixtures.sh FOLDER
set -euo pipefail
folder=$1
for tool in cjpeg djpeg python3; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing: tools/setup.sh test installs it" >&2
    exit 1
  }
done
mkdir -p "$folder"

# 1920 x 1080: colour that changes across the picture, under a fine grain
# that the compressor cannot squeeze away.
python3 - "$folder/source.ppm" <<'PY'
import sys
width, height = 1920, 1080
rows = [b"P6\n%d %d\n255\n" % (width, height)]
for y in range(height):
    green = y * 255 // height
    rows.append(bytes(v for x in range(width)
                      for v in (x * 255 // width, green, (x * 7 + y * 13 + (x * y) % 61) & 0xFF)))
with open(sys.argv[1], "wb") as out:
    out.write(b"".join(rows))
PY

make() {
  local name=$1
  shift
  cjpeg "$@" -outfile "$folder/$name.jpg" "$folder/source.ppm"
  djpeg -ppm -outfile "$folder/$name.ppm" "$folder/$name.jpg"
}
make progressive -progressive -quality 85
make progressive-full-colour -progressive -quality 90 -sample 1x1
make baseline-restarts -quality 85 -restart 2
rm "$folder/source.ppm"
