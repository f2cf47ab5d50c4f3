#!/usr/bin/env bash
# Configures a Windows build of the program in a build directory:
#   windows-configure.sh BUILD_DIR [CMAKE_OPTIONS...]
# with the cross toolchain and the Qt of the Windows toolchain cache (scripts/windows-toolchain.sh
# makes it), Debian's Linux Qt tools as the host tools, and Wine as the emulator that runs the
# Windows test programs. The build is a packaged one: the program works on the resource folder
# beside it. SETTINGS_GUI_RENDER_ICON may name a Linux render_icon to use for the icon (a
# Linux build has one in build/src); without it, the build makes its own.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${SETTINGS_GUI_WINDOWS_CACHE:-/var/cache/settings_gui-windows}
build=$1
shift

options=()
[ -n "${SETTINGS_GUI_RENDER_ICON:-}" ] && options+=(-DSETTINGS_GUI_RENDER_ICON="$SETTINGS_GUI_RENDER_ICON")
cmake -S "$repo" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$repo/scripts/wine-run.sh" \
    -DSETTINGS_GUI_PACKAGED=ON -DSETTINGS_GUI_BUILD_BENCHMARKS=OFF \
    "${options[@]}" "$@" >/dev/null
