#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite: the normal build
# (unit tests and the plug-in bundles loaded through JUCE's hosting), then the unit tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the concurrency tests under
# ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$root/tools/install-dependencies.sh"

"$root/tools/build.sh" "$root/build" -DBUILD_TESTS=ON -DBUILD_BENCH=ON
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" --timeout 600

"$root/tools/build.sh" "$root/build-sanitize" -DBUILD_TESTS=ON -DBUILD_BENCH=OFF -DBUILD_PLUGINS=OFF -DTW_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs" --timeout 900

"$root/tools/build.sh" "$root/build-tsan" -DBUILD_TESTS=ON -DBUILD_BENCH=OFF -DBUILD_PLUGINS=OFF -DTW_TSAN=ON
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" --timeout 900 -R '^(Concurrency|EventRingStress)|Concurrent'
