#!/usr/bin/env bash
# Builds the program and its tests for Windows and runs them under Wine: the core and window
# tests (offscreen), the zip's contents, and the real settings_gui.exe from the zip, driven from
# the keyboard in Xvfb. Makes the Windows toolchain first when its cache is missing or stale
# (scripts/windows-toolchain.sh; 30 to 45 minutes on two cores). scripts/test.sh runs this at
# its end.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${WINDOWS_BUILD_DIR:-$repo/build-windows}
jobs=${SETTINGS_GUI_JOBS:-2}

"$repo/scripts/windows-toolchain.sh"
"$repo/scripts/windows-configure.sh" "$build"
cmake --build "$build" -j "$jobs"

# One Wine prefix for this build's tests, made on first use, and one Wine server kept running
# meanwhile: each test program then starts in a fraction of a second instead of seconds.
export WINEPREFIX=$build/wineprefix
"$repo/scripts/wine-run.sh" cmd /c exit
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
echo "Windows build: all tests passed under Wine"
