#!/usr/bin/env bash
# Installs the Debian packages a command needs, asking apt-get only for what
# is missing:
#   tools/setup.sh build   building and running the program (run.sh)
#   tools/setup.sh test    that, and the tools of the tests, the fuzzing, the
#                          benchmark and the Windows build (test.sh,
#                          bench/run.sh); the default
# For the Windows build it also changes the machine, only where something is
# missing, and says so when it does: dpkg's i386 architecture (for wine32)
# and a deb-src entry of its own (for libjpeg-turbo's source).
set -euo pipefail

mode=${1:-test}

# What building and running the program need; lld links faster than the
# default linker, which the build uses when lld is missing.
build_packages=(
  build-essential cmake ninja-build pkg-config lld
  libboost1.81-dev libjpeg-dev zlib1g-dev
  qt6-base-dev
)

# What the tests, the fuzz targets and the benchmark add: GoogleTest; clang
# and its libFuzzer; the web server and the clients the tests and the
# benchmark run against; python3 for test scripts; the JPEG tools (cjpeg) that
# make real pictures for the preview's tests; a Wayland compositor and
# Qt's Wayland platform for the window's tests; an X server without a screen
# (Xvfb, and xauth for its cookie) for the log box's primary selection, which
# Qt's xcb platform (in libqt6gui6) reaches; the checkers of the install tree
# and the Debian package.
test_packages=(
  libgtest-dev
  clang libclang-rt-14-dev
  nginx-light curl wget wrk
  python3
  qt6-wayland weston
  xvfb xauth
  desktop-file-utils appstream dpkg-dev file lintian man-db
  libjpeg-turbo-progs
  # A window manager that frames windows, and the X tools that say where it put them.
  openbox x11-utils
  # A screen reader's walk through the window: a private D-Bus session, the
  # accessibility bus (AT-SPI) and Python's bindings to read it.
  dbus-daemon dbus-bin at-spi2-core python3-pyatspi
  # File systems on loop devices for the picture writer's power cut and full
  # copy-on-write disk (e2fsprogs, for ext4, comes with every Debian system).
  xfsprogs btrfs-progs e2fsprogs
  # A broken network in a namespace of the test's own: what a dead route drops.
  nftables
  # The 32-bit Windows build and its tests under wine: the mingw-w64 compiler
  # (with POSIX threads, which std::thread needs), nasm for libjpeg-turbo's
  # SIMD code, GoogleTest's source (built for Windows by
  # tools/windows-deps.sh), zlib for Windows (the log's lines) and wine with
  # its 32-bit half.
  g++-mingw-w64-i686-posix nasm googletest libz-mingw-w64-dev
  wine wine64 wine32:i386
)

case $mode in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [build|test]" >&2
    exit 2
    ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
as_root() { "${sudo_cmd[@]}" "$@"; }

# What the Windows build needs of the machine beyond packages (test mode):
# dpkg's i386 architecture, for wine32; and an entry for Debian's source
# packages, from which tools/windows-deps.sh takes libjpeg-turbo's source
# (apt-get source) to build it for Windows. Each is added only when missing,
# and said when added.
sources_list=/etc/apt/sources.list.d/orrindale-deb-src.sources
needs_update=0
if [[ $mode == test ]]; then
  if ! installed wine32:i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
    echo "Added dpkg's i386 architecture (dpkg --add-architecture i386), for wine32."
    needs_update=1
  fi
  # shellcheck disable=SC1091
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  if [[ -z $(apt-get indextargets --format '$(RELEASE)' 'Created-By: Sources' "Release: $codename" 'Component: main') ]]; then
    # The source packages from where the machine's own packages come.
    archive=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' "Release: $codename" 'Component: main' | head -n 1)
    archive=${archive:-http://deb.debian.org/debian/}
    {
      echo "# Put here by Orrindale's tools/setup.sh: Debian's source packages, for"
      echo "# libjpeg-turbo's source, which the Windows build compiles."
      echo "Types: deb-src"
      echo "URIs: $archive"
      echo "Suites: $codename"
      echo "Components: main"
      if [[ -e /usr/share/keyrings/debian-archive-keyring.gpg ]]; then
        echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
      fi
    } | as_root tee "$sources_list" >/dev/null
    echo "Added $sources_list: Debian's source packages ($archive $codename main), for libjpeg-turbo's source."
    needs_update=1
  fi
fi

if ((${#missing[@]} == 0)); then
  ((needs_update)) && as_root apt-get update -qq
  exit 0
fi

# The tests start nginx themselves, with a configuration of their own. The
# Debian package would also start the system's nginx on port 80 and at every
# boot, so when this script brings nginx onto the machine it keeps the service
# from starting while the package installs (policy-rc.d) and disables it
# afterwards. An nginx that was there before is the owner's and stays as it is.
guards_nginx=0
if [[ " ${missing[*]} " == *" nginx-light "* ]] && ! installed nginx-common; then
  guards_nginx=1
fi

policy=/usr/sbin/policy-rc.d
policy_saved=
finish_nginx() {
  if [[ -n $policy_saved ]]; then
    as_root cp -p "$policy_saved" "$policy"
    as_root rm -f "$policy_saved"
  else
    as_root rm -f "$policy"
  fi
  # Also after a failed install, when the package may be half there. Both
  # ways, so that it holds under systemd and under System V init; whichever
  # does not apply fails quietly.
  if [[ -e /etc/init.d/nginx || -e /lib/systemd/system/nginx.service ]]; then
    if [[ -d /run/systemd/system ]]; then
      as_root systemctl disable --now nginx.service >/dev/null 2>&1 || true
    fi
    as_root update-rc.d nginx disable >/dev/null 2>&1 || true
    echo "nginx is installed for the tests; its system service is disabled."
  fi
}

if ((guards_nginx)); then
  if [[ -e $policy ]]; then
    policy_saved=$(as_root mktemp)
    as_root cp -p "$policy" "$policy_saved"
  fi
  trap finish_nginx EXIT
  # Exit code 101: the action is forbidden (invoke-rc.d's interface).
  printf '#!/bin/sh\n# Put here by tools/setup.sh while it installs packages: no service starts.\nexit 101\n' |
    as_root tee "$policy" >/dev/null
  as_root chmod 755 "$policy"
fi

echo "Installing: ${missing[*]}"
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
