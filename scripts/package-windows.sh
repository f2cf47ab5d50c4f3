#!/usr/bin/env bash
# Makes the Windows zip, cross-built here:
#   build-windows-package/settings_gui-<version>-Windows-x86_64.zip
# It unpacks to one folder, settings_gui/, with settings_gui.exe, the Qt and compiler runtime
# DLLs and plugins it needs, and resources/ (an example config.json; main_hotkeys.exe goes
# there too). Makes the Windows toolchain first when its cache is missing or stale
# (scripts/windows-toolchain.sh; 30 to 45 minutes on two cores).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build-windows-package}
jobs=${SETTINGS_GUI_JOBS:-2}

"$repo/scripts/windows-toolchain.sh"
"$repo/scripts/windows-configure.sh" "$build" -DSETTINGS_GUI_BUILD_TESTS=OFF
cmake --build "$build" --target settings_gui -j "$jobs"
rm -f "$build"/settings_gui-*.zip
(cd "$build" && cpack -G ZIP >/dev/null)
archive=$(ls "$build"/settings_gui-*.zip)
echo "Windows zip: $archive"
