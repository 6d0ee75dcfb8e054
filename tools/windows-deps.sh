#!/usr/bin/env bash
# Builds, for 32-bit Windows, the libraries the Windows build takes from
# outside the mingw-w64 tree: libjpeg-turbo (static, from Debian's source
# package) and GoogleTest (from Debian's googletest source in /usr/src).
#   tools/windows-deps.sh [FOLDER]    (build/windows-deps by default)
# Each is installed under FOLDER/prefix, which the windows preset finds
# (ORRINDALE_WINDOWS_DEPS), and built once: a later call finds it done and
# returns at once. tools/setup.sh installs what this needs.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
deps=$(realpath -m "${1:-build/windows-deps}")
prefix=$deps/prefix
toolchain=$source_dir/cmake/MinGW-i686.cmake
jobs=$(nproc)
mkdir -p "$deps"

# Configures, builds and installs the CMake project in $1 (built in $2), with
# the arguments after them; marks it done with the stamp $2/installed.
build_and_install() {
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build.log" 2>&1 &&
    cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 &&
    cmake --install "$build" >>"$build.log" 2>&1 ||
    {
      cat "$build.log" >&2
      echo "!!! $(basename "$build") did not build for Windows" >&2
      return 1
    }
  touch "$build/installed"
}

# libjpeg-turbo as Debian ships it (its patches applied), with its SIMD code
# (nasm); the library alone is needed, its tools build along.
if [[ ! -e $deps/libjpeg-turbo-build/installed ]]; then
  echo "=== libjpeg-turbo for Windows (in $deps)"
  if [[ ! -d $deps/libjpeg-turbo-source ]]; then
    rm -rf "$deps/download"
    mkdir -p "$deps/download"
    # (As root, apt-get warns that it downloads without its sandbox user.)
    (cd "$deps/download" && apt-get source -qq libjpeg-turbo >../apt-source.log 2>&1) || {
      cat "$deps/apt-source.log" >&2
      echo "!!! apt-get source libjpeg-turbo failed: tools/setup.sh adds the deb-src entry it needs" >&2
      exit 1
    }
    mv "$deps/download"/libjpeg-turbo-*/ "$deps/libjpeg-turbo-source"
    rm -rf "$deps/download"
  fi
  build_and_install "$deps/libjpeg-turbo-source" "$deps/libjpeg-turbo-build" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON
fi

# GoogleTest without GoogleMock, which no test uses.
if [[ ! -e $deps/googletest-build/installed ]]; then
  echo "=== GoogleTest for Windows (in $deps)"
  build_and_install /usr/src/googletest "$deps/googletest-build" -DBUILD_GMOCK=OFF
fi
