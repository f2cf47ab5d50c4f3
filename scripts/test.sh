#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all the tests: once in a normal build, once
# in a build with AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz target for a
# bounded time (FUZZ_SECONDS, 60 by default), and last the Windows build's tests under Wine.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
jobs=$(nproc)

"$repo/scripts/install-deps.sh" test
cmake -S "$repo" -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same tests with AddressSanitizer and UndefinedBehaviorSanitizer. Leaks are checked; only
# leaks through a few system libraries are suppressed (tests/sanitizers/lsan.supp). Benchmarks, if
# present, are left out of this build.
asan_build=${ASAN_BUILD_DIR:-$repo/build-asan}
cmake -S "$repo" -B "$asan_build" -DSETTINGS_GUI_SANITIZE=ON \
    -DSETTINGS_GUI_BUILD_BENCHMARKS=OFF --no-warn-unused-cli >/dev/null
cmake --build "$asan_build" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
    LSAN_OPTIONS=suppressions=$repo/tests/sanitizers/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$asan_build" --output-on-failure -j "$jobs"
echo "sanitizer build: all tests passed"

# The fuzz target for the JSON reader and writer, for a bounded time.
"$repo/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"

# The Windows build and its tests under Wine (scripts/test-windows.sh), with the icon rendered by
# the Linux build's renderer.
SETTINGS_GUI_RENDER_ICON=$build/src/render_icon "$repo/scripts/test-windows.sh"
