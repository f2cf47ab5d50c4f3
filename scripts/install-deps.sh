#!/usr/bin/env bash
# Installs the Debian packages this project needs that are not installed yet.
#   install-deps.sh run    what building and running the program needs
#   install-deps.sh test   that, plus what the tests, the fuzzer and the benchmarks need
#   install-deps.sh screenshot   what run needs, plus what scripts/screenshot.sh needs
#   install-deps.sh windows   what run needs, plus the cross compilers, the tools that build Qt
#                             for Windows from Debian's sources, and Wine with what drives it
set -euo pipefail

profile=${1:-run}
packages=(cmake make g++ qt6-base-dev qt6-qpa-plugins nlohmann-json3-dev)
# libattr: a save keeps the file's ACL and extended attributes (its runtime, libattr1).
packages+=(libattr1-dev)
# libxcb: the check for hotkeys that other programs hold on X11 (its runtime, libxcb1, comes with
# Qt's X11 platform); Xlib, with which the tests' hotkey_holder holds one as other programs do.
packages+=(libxcb1-dev libx11-dev)
# Qt's platform for Wayland sessions (X11 comes with qt6-qpa-plugins; Qt picks the one of the
# session), and Qt SVG, with which the build renders the program's icon.
packages+=(qt6-wayland qt6-svg-dev)
if [ "$profile" = test ]; then
    packages+=(xvfb xauth dbus at-spi2-core python3-pyatspi python3-xlib
               clang clang-format libclang-rt-14-dev libbenchmark-dev
               weston desktop-file-utils)
fi
if [ "$profile" = screenshot ]; then
    packages+=(xvfb dbus at-spi2-core python3-pyatspi python3-xlib
               fonts-dejavu-core)
fi
if [ "$profile" = windows ]; then
    packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
               binutils-mingw-w64-x86-64 ninja-build dpkg-dev qt6-base-dev-tools
               wine64 wine fonts-wine xvfb xauth xdotool)
fi
# A colour emoji font for every profile, as each shows the window: without it the rocket on the
# launch button and emoji in prompts are drawn as empty boxes.
packages+=(fonts-noto-color-emoji)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
