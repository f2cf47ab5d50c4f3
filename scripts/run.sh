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
    cat >&2 <<MSG
The settings window needs a graphical display, and none was found (DISPLAY and WAYLAND_DISPLAY
are not set). Start this command from a desktop session (or over ssh -X), or give the window a
virtual X display, where it runs unseen (for checks and scripts):

    xvfb-run -a $(printf '%q' "$0")

(xvfb-run comes with Debian's xvfb and xauth packages; as root: apt-get install xvfb xauth)
MSG
    exit 1
fi
exec "$build/src/settings_gui"
