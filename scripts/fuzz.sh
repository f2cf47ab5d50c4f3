#!/usr/bin/env bash
# Builds the fuzz target for the JSON reader and writer (clang, libFuzzer, ASan and UBSan), replays
# the seed corpus and every kept regression input, then fuzzes for a bounded time.
#   fuzz.sh [seconds] [extra libFuzzer options...]     default: 60 seconds
# New inputs found while fuzzing go to build-fuzz/corpus; a failing input is saved in
# build-fuzz/artifacts/ (shrink it and keep it in fuzz/regressions/ along with the fix). An input
# that takes more than 10 s counts as a hang.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$repo/build-fuzz}
seconds=${1:-60}
shift || true

cmake -S "$repo/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Each file given by name runs once.
shopt -s nullglob
replay=("$repo"/fuzz/corpus/* "$repo"/fuzz/regressions/*)
echo "fuzz: replaying ${#replay[@]} kept inputs"
"$build/fuzz_json" "${replay[@]}" >"$build/replay.log" 2>&1 || {
    cat "$build/replay.log"
    echo "fuzz: FAILED on a kept input"
    exit 1
}

mkdir -p "$build/corpus" "$build/artifacts"
log=$build/fuzz.log
echo "fuzz: running for ${seconds}s"
status=0
"$build/fuzz_json" "$build/corpus" "$repo/fuzz/corpus" \
    -dict="$repo/fuzz/json.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$@" \
    >"$log" 2>&1 || status=$?
final_stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
runs=$(final_stat number_of_executed_units)
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz: FAILED after ${runs:-?} executions (status $status); input in $build/artifacts/"
    exit 1
fi
echo "fuzz: ${runs:-?} executions in ${seconds}s ($(final_stat average_exec_per_sec)/s, peak RSS" \
    "$(final_stat peak_rss_mb) MB, $(find "$build/corpus" -type f | wc -l) inputs in the working corpus)"
echo "fuzz: passed: no crash, hang, leak or round-trip failure"
