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
# meanwhile: each test program then starts in a fraction of a second instead of seconds. All of
# it runs in one Xvfb: Wine ties its desktop to the display of the first program it starts, and
# the end-to-end test shows its windows there. The server is started before the first program:
# a test program that was the first to start under a server of its own was seen to hang at its
# exit.
export WINEPREFIX=$build/wineprefix
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -k 2>/dev/null || true
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -euo pipefail
    /usr/lib/wine/wineserver -p
    trap "/usr/lib/wine/wineserver -k 2>/dev/null || true" EXIT
    "$1" cmd /c exit
    ctest --test-dir "$2" --output-on-failure -j "$3"' \
    run-tests "$repo/scripts/wine-run.sh" "$build" "$jobs"
echo "Windows build: all tests passed under Wine"
