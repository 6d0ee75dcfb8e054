#!/usr/bin/env bash
# Sets up what is missing, builds Orrindale in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release --target orrindale
exec build/release/app/orrindale "$@"
