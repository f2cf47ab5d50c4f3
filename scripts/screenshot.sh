#!/usr/bin/env bash
# Installs what is missing, builds the program and remakes docs/screenshot.png: the window with
# the modes of resources/config.json, one of them selected, in a private X server (no display
# needed). Output to another file: scripts/screenshot.sh path/to/picture.png
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
output=${1:-$repo/docs/screenshot.png}

"$repo/scripts/install-deps.sh" screenshot
cmake -S "$repo" -B "$build" >/dev/null
cmake --build "$build" --target settings_gui -j "$(nproc)"
mkdir -p "$(dirname "$output")"
/usr/bin/python3 "$repo/scripts/screenshot.py" --program "$build/src/settings_gui" \
    --config "$repo/resources/config.json" --output "$output"
