#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all the tests.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
jobs=$(nproc)

"$repo/scripts/install-deps.sh" test
cmake -S "$repo" -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
