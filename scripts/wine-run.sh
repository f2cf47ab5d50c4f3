#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, headless and without questions:
#   wine-run.sh [--prefix WINEPREFIX] PROGRAM.exe [ARGS...]
# The Windows build's tests run through it (CMAKE_CROSSCOMPILING_EMULATOR). It finds Qt's DLLs
# in the Windows toolchain cache (SETTINGS_GUI_WINDOWS_CACHE) and the compiler's runtime DLLs
# where Debian's mingw-w64 packages put them. A new Wine prefix is made on first use, with
# Wine's crash dialog switched off, so that a crash ends the program instead of waiting for a
# click. Variables for the Windows program go through Wine as WINE<name> (WINEQT_QPA_PLATFORM
# arrives as QT_QPA_PLATFORM).
set -euo pipefail

if [ "${1:-}" = --prefix ]; then
    export WINEPREFIX=$2
    shift 2
fi
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-settings_gui}
cache=${SETTINGS_GUI_WINDOWS_CACHE:-/var/cache/settings_gui-windows}
wine=/usr/lib/wine/wine64
# No Mono and Gecko installers, and no Wine debug chatter in the tests' output.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEDEBUG=${WINEDEBUG:--all}

windows_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
runtime_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="$(windows_path "$cache/prefix/bin");$(windows_path "$runtime_dir");$(windows_path /usr/x86_64-w64-mingw32/lib)"

if [ ! -f "$WINEPREFIX/.settings_gui-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if [ ! -f "$WINEPREFIX/.settings_gui-ready" ]; then
        "$wine" wineboot --init >/dev/null 2>&1
        "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            >/dev/null 2>&1
        touch "$WINEPREFIX/.settings_gui-ready"
    fi
    flock -u 9
    exec 9>&-
fi

exec "$wine" "$@"
