#!/usr/bin/env bash
# Measures the engine against an earlier commit on this machine, side by side: builds that
# commit's benchmarks in a worktree of its own (build-bench-old), runs them, then runs this tree's with
# the earlier figures as baseline, so each benchmark also reports "new_over_old".
#
#   tools/bench-compare.sh [commit]     (default: d3846b7, the engine before its speed work)
#
# This tree's benchmarks are built in build/ (configured with -DBUILD_BENCH=ON). The JSON files
# land in build/bench-compare/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
base="${1:-d3846b7}"
jobs="$(nproc)"
out="$root/build/bench-compare"
mkdir -p "$out"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tarnwhistler3-ccache}"

# A fixed place, so that build-bench-old's configuration finds the same sources on the next run.
old_src="${TMPDIR:-/tmp}/tarnwhistler3-bench-old-$base"
git -C "$root" worktree remove --force "$old_src" 2>/dev/null || true
git -C "$root" worktree add --detach "$old_src" "$base" >/dev/null
trap 'git -C "$root" worktree remove --force "$old_src"' EXIT

CCACHE_BASEDIR="$old_src" cmake -S "$old_src" -B "$root/build-bench-old" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTS=OFF -DBUILD_BENCH=ON -DBUILD_PLUGINS=OFF >/dev/null
CCACHE_BASEDIR="$old_src" cmake --build "$root/build-bench-old" --target bench_Processor bench_Memory -j "$jobs"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
cmake --build "$root/build" --target bench_Processor bench_Memory -j "$jobs"

echo "== realtime factors and the load (old, then new with its ratios)"
"$root/build-bench-old/bench/bench_Processor" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/processor-old.json" --benchmark_out_format=json
TW_BENCH_BASELINE="$out/processor-old.json" "$root/build/bench/bench_Processor" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_out="$out/processor-new.json" --benchmark_out_format=json

echo "== resident memory, one process per figure"
for program in Init PanningSweeper WorstCase; do
    "$root/build-bench-old/bench/bench_Memory" --benchmark_filter="$program" \
        --benchmark_out="$out/memory-$program-old.json" --benchmark_out_format=json
    TW_BENCH_BASELINE="$out/memory-$program-old.json" "$root/build/bench/bench_Memory" --benchmark_filter="$program"
done
