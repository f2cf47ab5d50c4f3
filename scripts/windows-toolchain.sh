#!/usr/bin/env bash
# Makes what the Windows build needs beyond Debian's packages: Qt (Core, Gui, Widgets, Test and
# the windows, offscreen and minimal platform plugins), cross-built for 64-bit Windows from
# Debian's own source package, plus nlohmann/json's headers, installed into
#
#   ${SETTINGS_GUI_WINDOWS_CACHE:-/var/cache/settings_gui-windows}/
#       toolchain.cmake   the cross toolchain file (a copy of cmake/windows-x86_64.toolchain.cmake)
#       prefix/           Qt and nlohmann/json for Windows
#       stamp             what the cache was built from
#
# A cache whose stamp matches (a hash of this script, the toolchain file and the versions of the
# source packages, compilers and host Qt) is reused as it is; otherwise it is built afresh, which
# takes 30 to 45 minutes on two cores (SETTINGS_GUI_JOBS jobs, as many as the machine has cores
# by default). Qt's tools (moc, rcc, uic) come from Debian's Linux Qt of the same version, which
# must stay installed.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${SETTINGS_GUI_WINDOWS_CACHE:-/var/cache/settings_gui-windows}
jobs=${SETTINGS_GUI_JOBS:-$(nproc)}
toolchain_source=$repo/cmake/windows-x86_64.toolchain.cmake

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

"$repo/scripts/install-deps.sh" windows

# apt-get source needs a deb-src entry. Debian's images carry only binary entries; add one for
# the suites of the Debian entry, from the same mirror.
if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version:'; then
    uris=$(awk '/^URIs:/ && $2 ~ /debian\/?$/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    uris=${uris:-http://deb.debian.org/debian}
    echo "Adding a deb-src entry for $uris bookworm main"
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$uris" | "${sudo[@]}" tee /etc/apt/sources.list.d/settings_gui-deb-src.sources >/dev/null
    "${sudo[@]}" apt-get update -q
fi

source_version() { apt-cache showsrc "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -n 1; }
installed_version() { dpkg-query -W -f='${Version}' "$1"; }
qt_version=$(source_version qt6-base)
stamp=$( {
    cat "${BASH_SOURCE[0]}" "$toolchain_source"
    echo "qt6-base $qt_version"
    echo "g++-mingw-w64-x86-64-posix $(installed_version g++-mingw-w64-x86-64-posix)"
    echo "qt6-base-dev-tools $(installed_version qt6-base-dev-tools)"
    echo "nlohmann-json3-dev $(installed_version nlohmann-json3-dev)"
} | sha256sum | cut -d' ' -f1)

if [ -f "$cache/stamp" ] && [ "$(cat "$cache/stamp")" = "$stamp" ]; then
    echo "Windows toolchain in $cache is up to date"
    exit 0
fi

echo "Building the Windows toolchain in $cache (qt6-base $qt_version)"
start=$(date +%s)
"${sudo[@]}" mkdir -p "$cache"
[ ${#sudo[@]} -gt 0 ] && "${sudo[@]}" chown "$(id -u):$(id -g)" "$cache"
rm -rf "$cache/stamp" "$cache/prefix" "$cache/work"
mkdir -p "$cache/work" "$cache/prefix"
cp "$toolchain_source" "$cache/toolchain.cmake"
prefix=$cache/prefix
work=$cache/work

cd "$work"
apt-get source -q "qt6-base=$qt_version" >/dev/null
qt_source=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)

# Qt 6.4.2's windows platform plugin takes the dynamic OpenGL path whenever the dynamicgl feature
# is on, even with OpenGL off, and then does not compile; without OpenGL it must take the plain
# path.
sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
    "$qt_source/src/plugins/platforms/windows/qwindowswindow.cpp"

# nlohmann/json is header-only: Debian's headers and CMake package, put where the cross build
# looks (it must not search the host's /usr/include).
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

# Qt: only what the program and its tests use. Features that are off, and why:
# - tabletevent: Debian's repack drops Qt's copy of wintab.h, and mingw-w64 has none;
# - direct2d1_1: only the separate direct2d platform plugin (direct2d itself must stay on: the
#   windows plugin's DirectWrite font database is compiled only with it);
# - modules and libraries the program does not use (network, sql, xml, opengl, ...), and image
#   formats beyond PNG (the program's icon is compiled in as raw pixels).
# Qt's bundled third-party libraries stand in for the system ones, which Windows lacks.
# Precompiled headers stay on: on these shared two-core machines they shorten the build a lot.
cmake -S "$qt_source" -B "$work/qt-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DBUILD_WITH_PCH=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_direct2d1_1=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_pkg_config=OFF \
    -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF
cmake --build "$work/qt-build" -j "$jobs"
cmake --install "$work/qt-build" >/dev/null

rm -rf "$work"
echo "$stamp" >"$cache/stamp"
echo "Windows toolchain built in $(( ($(date +%s) - start) / 60 )) min: $cache"
