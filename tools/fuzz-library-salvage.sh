#!/usr/bin/env bash
# Builds the libFuzzer target of the library salvage with clang, the address and undefined-
# behaviour sanitizers in a build tree of its own (build-fuzz), and runs it for the given seconds
# (default 600) on the corpus in build-fuzz/corpus. For runs by hand, not part of CI. An input whose
# salvage fails the target's comparison with SQLite's reading is kept in build-fuzz (crash-*).
#
#   tools/fuzz-library-salvage.sh [seconds] [extra libFuzzer flags...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
cd "$root"
export CC=clang CXX=clang++
TW_BUILD_TARGET=tw_fuzz_library_salvage bash "$root/tools/build.sh" build-fuzz \
    -DTW_FUZZ=ON -DTW_SANITIZE=ON -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF -DBUILD_PLUGINS=OFF
mkdir -p "$root/build-fuzz/corpus"
exec "$root/build-fuzz/tools/tw_fuzz_library_salvage" -max_total_time="$seconds" -rss_limit_mb=512 \
    -timeout=10 -artifact_prefix="$root/build-fuzz/" "$@" "$root/build-fuzz/corpus"
