#!/usr/bin/env bash
# Installs what is needed, builds what the tests run and runs the whole test suite: the normal
# build (unit tests, the render tool and the plug-in bundles loaded through JUCE's hosting), then
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then the concurrent
# tests under ThreadSanitizer. Each stage builds only what it runs (the target tw_tests, or
# tw_concurrent_tests), and the time of every stage is printed at the end.
#
# Test executables run under a virtual X display (xvfb-run -a) when one is available, so editor
# tests can open windows.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The build trees go to build, build-sanitize and build-tsan under TW_BUILD_ROOT (default: here).
builds="${TW_BUILD_ROOT:-$root}"
jobs="$(nproc)"

stage_names=()
stage_seconds=()
# stage <name> <command...>: runs the command and records how long it took.
stage() {
    local name="$1"
    shift
    local start
    start="$(date +%s)"
    echo "=== $name"
    "$@"
    stage_names+=("$name")
    stage_seconds+=("$(($(date +%s) - start))")
}

print_times() {
    local total=0
    echo "=== Time per stage ($jobs jobs)"
    for i in "${!stage_names[@]}"; do
        printf '%6d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
        total=$((total + stage_seconds[i]))
    done
    printf '%6d s  total\n' "$total"
}
trap print_times EXIT

# ctest, under a virtual display when there is one. Per-test timeouts are test properties.
run_ctest() {
    if command -v xvfb-run > /dev/null; then
        xvfb-run -a -s "-screen 0 1280x1024x24" ctest "$@"
    else
        ctest "$@"
    fi
}

# build <dir> <target> [cmake options...]
build() {
    local dir="$1" target="$2"
    shift 2
    TW_BUILD_TARGET="$target" "$root/tools/build.sh" "$dir" -DBUILD_TESTS=ON -DBUILD_BENCH=OFF "$@"
}

stage "install dependencies" "$root/tools/install-dependencies.sh"
stage "format check" "$root/tools/check-format.sh"

stage "build" build "$builds/build" tw_tests
stage "tests" run_ctest --test-dir "$builds/build" --output-on-failure -j "$jobs" --no-tests=error

stage "build with AddressSanitizer and UndefinedBehaviorSanitizer" \
    build "$builds/build-sanitize" tw_tests -DBUILD_PLUGINS=OFF -DTW_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    stage "tests with AddressSanitizer and UndefinedBehaviorSanitizer" \
    run_ctest --test-dir "$builds/build-sanitize" --output-on-failure -j "$jobs" --no-tests=error

stage "build with ThreadSanitizer" \
    build "$builds/build-tsan" tw_concurrent_tests -DBUILD_PLUGINS=OFF -DTW_TSAN=ON
# The concurrent tests are those labelled so; the ThreadSanitizer build must find every one the
# normal build has (an executable left out of tw_concurrent_tests would drop its tests silently).
count_concurrent() { ctest --test-dir "$1" -N -L concurrent | grep -c 'Test *#' || true; }
expected="$(count_concurrent "$builds/build")"
found="$(count_concurrent "$builds/build-tsan")"
if [ "$found" -ne "$expected" ] || [ "$found" -eq 0 ]; then
    echo "ThreadSanitizer build lists $found concurrent tests, the normal build $expected" >&2
    exit 1
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    stage "concurrent tests with ThreadSanitizer" \
    run_ctest --test-dir "$builds/build-tsan" --output-on-failure -j "$jobs" -L concurrent --no-tests=error
