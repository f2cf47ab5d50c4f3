#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. The program reads and writes the
# config.json of the folder this script is started from, with one exception: started from the
# repository's own folder while that holds no config.json, it works in the folder scratch/ (which
# git ignores) instead. The first such start copies the example resources/config.json there; later
# starts find the user's edits there and never overwrite them.
#
# Without a display it says so at once, builds all the same (so that the next start is quick) and
# exits with 1.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
build=${BUILD_DIR:-$repo/build}

display=yes
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    display=no
    cat >&2 <<MSG
The settings window needs a graphical display, and none was found (DISPLAY and WAYLAND_DISPLAY
are not set). Start this command from a desktop session (or over ssh -X), or give the window a
virtual X display, where it runs unseen (for checks and scripts):

    xvfb-run -a $(printf '%q' "$0")

(xvfb-run comes with Debian's xvfb and xauth packages; as root: apt-get install xvfb xauth)

Building the program all the same, so that it starts at once next time.
MSG
fi

"$repo/scripts/install-deps.sh" run
cmake -S "$repo" -B "$build" >/dev/null
cmake --build "$build" --target settings_gui -j "$(nproc)"
# Absolute, as the program may be started from another folder than this one.
program=$(cd "$build" && pwd -P)/src/settings_gui

if [ "$display" = no ]; then
    echo "Built, but not started: there is no display (see above)." >&2
    exit 1
fi

if [ "$(pwd -P)" = "$repo" ] && [ ! -e config.json ] && [ ! -L config.json ]; then
    scratch=$repo/scratch
    mkdir -p "$scratch"
    if [ ! -e "$scratch/config.json" ]; then
        cp "$repo/resources/config.json" "$scratch/config.json"
        echo "Copied the example resources/config.json to scratch/config.json."
    fi
    cat <<MSG
The repository's folder has no config.json of its own: the window works on
    $scratch/config.json
which keeps your changes between runs. To work on another config.json, start this script from
the folder that holds it.
MSG
    cd "$scratch"
fi
exec "$program"
