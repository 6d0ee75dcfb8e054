#!/usr/bin/env bash
# Makes the Windows program's zip from the build folder, as `cpack --preset
# windows` does, into a folder of the test's own, and checks what it holds:
# one folder Orrindale-<version>-win32 with the 32-bit GUI program, the
# licence and the readme with Windows line ends, nothing else.
#   check_zip.sh BUILD_FOLDER SOURCE_FOLDER VERSION OUTPUT_FOLDER
set -euo pipefail
build=$1
source=$2
version=$3
output=$4

rm -rf "$output"
mkdir -p "$output"
cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$output" >"$output/cpack.log" 2>&1 || {
  cat "$output/cpack.log" >&2
  exit 1
}

python3 - "$output/Orrindale-$version-win32.zip" "$source" "$version" <<'PY'
import struct
import sys
import zipfile

path, source, version = sys.argv[1:]
top = f"Orrindale-{version}-win32/"
failures = []

with zipfile.ZipFile(path) as archive:
    names = sorted(info.filename for info in archive.infolist() if not info.is_dir())
    expected = sorted(top + name for name in ("orrindale.exe", "LICENSE.txt", "README-Windows.txt"))
    if names != expected:
        failures.append(f"the zip holds {names}, expected {expected}")
    for info in archive.infolist():
        if not info.filename.startswith(top):
            failures.append(f"{info.filename} is outside {top}")

    def read(name):
        try:
            return archive.read(top + name)
        except KeyError:
            return None

    exe = read("orrindale.exe")
    if exe is not None:
        # A PE file: "MZ", then at e_lfanew "PE\0\0", the machine (i386) and
        # in the optional header the subsystem (2, a GUI program: no console
        # window opens beside it).
        if exe[:2] != b"MZ":
            failures.append("orrindale.exe is no Windows program")
        else:
            pe = struct.unpack_from("<I", exe, 0x3C)[0]
            signature, machine = struct.unpack_from("<4sH", exe, pe)
            magic = struct.unpack_from("<H", exe, pe + 24)[0]
            subsystem = struct.unpack_from("<H", exe, pe + 24 + 68)[0]
            if signature != b"PE\0\0" or machine != 0x14C or magic != 0x10B:
                failures.append("orrindale.exe is not a 32-bit x86 program")
            if subsystem != 2:
                failures.append(f"orrindale.exe's subsystem is {subsystem}, not the GUI's (2)")

    with open(f"{source}/LICENSE", "rb") as licence_file:
        licence = licence_file.read()
    packed_licence = read("LICENSE.txt")
    if packed_licence != licence.replace(b"\n", b"\r\n"):
        failures.append("LICENSE.txt is not the licence with Windows line ends")

    readme = read("README-Windows.txt")
    if readme is not None:
        if b"\n" in readme.replace(b"\r\n", b""):
            failures.append("README-Windows.txt has a line end that is not Windows'")
        text = readme.decode("ascii")
        for needed in ("orrindale.exe", "Images", "LICENSE.txt"):
            if needed not in text:
                failures.append(f"README-Windows.txt does not mention {needed}")

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
