#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. The program reads and writes the
# config.json of the directory this script is started from.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build}

"$repo/scripts/install-deps.sh" run
cmake -S "$repo" -B "$build" >/dev/null
cmake --build "$build" --target settings_gui -j "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<'MSG'
The settings window needs a graphical display, and none was found (DISPLAY and WAYLAND_DISPLAY
are not set). Start it from a desktop session, or give it a virtual X display:

    xvfb-run -a scripts/run.sh

(xvfb-run comes with Debian's xvfb package.)
MSG
    exit 1
fi
exec "$build/src/settings_gui"
