#!/usr/bin/env bash
# Sets up what is missing, builds Orrindale in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh build
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/app/orrindale "$@"
