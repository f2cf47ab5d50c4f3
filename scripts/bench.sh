#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them at 10, 1,000, 10,000 and 100,000 modes and prints
# the table with the references and the targets. Extra arguments go to the benchmark program,
# e.g. --benchmark_filter='/10000(/|$)' or --benchmark_min_time=2.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$repo/build-release}

"$repo/scripts/install-deps.sh" test
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSETTINGS_GUI_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target settings_bench -j "$(nproc)"

# The raw results stay beside the build, for a closer look.
results="$build/bench/results.json"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$build/bench/runtime"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 0700 "$XDG_RUNTIME_DIR"
fi
# Start-up is timed on X11, where users start the program: on a virtual display where there is
# none. The other benchmarks run offscreen in any case.
display=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    # -noreset: the server stays as it is between the subjects, as a desktop's does.
    display=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
fi
# A second of measured time per benchmark: enough runs for steady medians, start-up included.
"${display[@]}" "$build/bench/settings_bench" --benchmark_min_time=1 --benchmark_out="$results" \
    --benchmark_out_format=json "$@" >&2
echo
/usr/bin/python3 "$repo/bench/report.py" "$results"
