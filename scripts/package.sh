#!/usr/bin/env bash
# Installs what is missing, builds the packaged program and makes its archive:
#   build-package/settings_gui-<version>-Linux-<machine>.tar.gz
# It unpacks to one folder holding bin/settings_gui and share/settings_gui/ (the program's
# resource directory, with the example config.example.json and no config.json, so that unpacking
# it over an older folder keeps the user's). The packaged program reads and writes the
# config.json of that directory, made from the example at its first start, and starts the
# main_hotkeys placed there, wherever it is started from. It needs the Qt 6 libraries and libattr
# of the machine it runs on (Debian: libqt6widgets6, qt6-qpa-plugins, qt6-wayland, libattr1).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build-package}

"$repo/scripts/install-deps.sh" run
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSETTINGS_GUI_PACKAGED=ON \
    -DSETTINGS_GUI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target settings_gui -j "$(nproc)"
rm -f "$build"/settings_gui-*.tar.gz
(cd "$build" && cpack -G TGZ >/dev/null)
archive=$(ls "$build"/settings_gui-*.tar.gz)
echo "Packaged archive: $archive"
