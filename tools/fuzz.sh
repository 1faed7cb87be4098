#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang 16 in build-fuzz and runs each for SECONDS,
# as many at a time as there are cores. The committed seeds in fuzz/corpus/<target> are only
# read; what a run finds goes to build-fuzz/runs/<target> (its corpus, log and any crash input).
# Exits non-zero when a target crashes, breaks one of its properties, leaks or hangs.
#   bash tools/fuzz.sh [SECONDS]    default 30
#
# A target's own libFuzzer options are in fuzz/corpus/<target>.options, if it has one: one option
# a line (blank lines and lines starting with # are skipped), given after the common ones below,
# which they therefore override. Without -max_len, libFuzzer makes no input longer than the
# largest one in its corpora (at least 4 KiB), so a target that wants longer ones says so there,
# e.g. -max_len=524288.
set -euo pipefail

seconds=${1:-30}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-fuzz
targets=(fuzz_replyline fuzz_records fuzz_indented fuzz_body fuzz_markdown)

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang-16 CXX=clang++-16 cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build"

export ASAN_OPTIONS=detect_leaks=1:print_stacktrace=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

run_target() {
    local target=$1 work=$build/runs/$1 options=$root/fuzz/corpus/$1.options own=()
    rm -rf "$work/crashes"
    mkdir -p "$work/corpus" "$work/crashes"
    if [ -f "$options" ]; then
        mapfile -t own < <(awk '{ gsub(/^[ \t]+|[ \t\r]+$/, "") } $0 != "" && !/^#/' "$options")
    fi
    # New inputs go to the first directory; the seeds are read from the second.
    "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/crashes/" "${own[@]}" \
        "$work/corpus" "$root/fuzz/corpus/$target" >"$work/log" 2>&1
}

pids=()
for target in "${targets[@]}"; do
    run_target "$target" &
    pids+=($!)
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
done
failed=()
for i in "${!targets[@]}"; do
    wait "${pids[$i]}" || failed+=("${targets[$i]}")
done

for target in "${targets[@]}"; do
    log=$build/runs/$target/log
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "$target: ${execs:-?} executions in ${seconds} s," \
        "$(ls "$build/runs/$target/corpus" | wc -l) inputs in its corpus of found inputs"
done
if [ ${#failed[@]} -gt 0 ]; then
    for target in "${failed[@]}"; do
        echo "==== $target failed; its log ends:" >&2
        tail -60 "$build/runs/$target/log" >&2
        ls "$build/runs/$target/crashes" >&2
    done
    exit 1
fi
