#!/usr/bin/env bash
# Builds Morvane with sanitizers in build-MODE and runs the whole test suite under them.
#   bash tools/sanitize.sh address   AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
#   bash tools/sanitize.sh thread    ThreadSanitizer
# Exits non-zero on a failed test or on any sanitizer report, including one from a process that
# a test started and whose exit status nobody checks: every report goes to a file of its own, and
# the script fails when any such file exists.
set -euo pipefail

mode=${1:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
case "$mode" in
address) sanitize='address;undefined' ;;
thread) sanitize=thread ;;
*)
    echo "usage: bash tools/sanitize.sh address|thread" >&2
    exit 2
    ;;
esac
build=$root/build-$mode
supp=$root/tests/sanitizers
jobs=$(nproc)

# Debug: the quickest to compile, and Qt's own Q_ASSERTs in its headers are on.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DMORVANE_SANITIZE=$sanitize"
fi
cmake --build "$build" -j "$jobs"

reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"

# A report ends the process with a non-zero status (or aborts it), so a test that checks the
# status of what it ran fails by itself; log_path catches the rest.
common="halt_on_error=1:print_stacktrace=1:log_path=$reports/report"
export UBSAN_OPTIONS="$common:suppressions=$supp/ubsan.supp"
run=()
if [ "$mode" = address ]; then
    export ASAN_OPTIONS="$common:detect_leaks=1:abort_on_error=0:exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
else
    # die_after_fork=0: QProcess starts its children with vfork semantics (the child shares the
    # parent's memory until it execs), so ThreadSanitizer takes the parent for a forked child.
    # history_size=7, the longest: the earlier access of a report keeps its stack, which the
    # suppressions of tests/sanitizers/tsan.supp are matched against.
    export TSAN_OPTIONS="$common:exitcode=88:second_deadlock_stack=1:die_after_fork=0:history_size=7:suppressions=$supp/tsan.supp:print_suppressions=0"
    # ThreadSanitizer needs the fixed memory layout that address space randomisation breaks
    # on kernels with many random mmap bits; the personality is inherited by every child.
    run=(setarch "$(uname -m)" -R)
fi

# A sanitizer slows everything down several times, and some tests check times that the real
# program keeps with ease (the 0.1 s version check, closing within a second): a test that fails
# is run again, up to twice. That cannot hide a sanitizer's finding: every report, from any
# attempt, is a file in $reports, and any such file fails the run below.
status=0
(cd "$build" && "${run[@]}" ctest --output-on-failure --parallel "$jobs" --repeat until-pass:3) ||
    status=$?

shopt -s nullglob
found=("$reports"/report*)
if [ ${#found[@]} -gt 0 ]; then
    for file in "${found[@]}"; do
        echo "==== $file"
        cat "$file"
    done
    echo "sanitize.sh $mode: ${#found[@]} sanitizer report(s)" >&2
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "sanitize.sh $mode: tests failed" >&2
    exit "$status"
fi
echo "sanitize.sh $mode: all tests passed, no sanitizer reports"
