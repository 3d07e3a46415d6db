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
# shellcheck source-path=SCRIPTDIR source=bench-old-tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-old-tree.sh"
base="${1:-d3846b7}"
jobs="$(nproc)"

checkout_old bench "$base"
build_old_and_new "$root/build-bench-old" "bench_Processor bench_Memory" -DBUILD_PLUGINS=OFF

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
