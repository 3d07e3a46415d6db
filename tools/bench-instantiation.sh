#!/usr/bin/env bash
# Measures creating an instance against an earlier commit on this machine, side by side: builds
# that commit's processor and plug-in bundles in a worktree of its own (build-instantiation-old),
# with this tree's instantiation benchmark dropped in, then runs both. Each figure is taken in
# fresh processes; the new run reports the earlier figures as baseline ("new_over_old").
#
#   tools/bench-instantiation.sh [commit]     (default: b332f80, before the instantiation work)
#
# This tree's benchmark is built in build/ (configured with -DBUILD_BENCH=ON). The JSON files land
# in build/bench-compare/.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench-old-tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-old-tree.sh"
base="${1:-b332f80}"
jobs="${TW_BENCH_JOBS:-$(nproc)}"

checkout_old instantiation "$base"

# The earlier tree gets this tree's benchmark and its build rules.
cp "$root/bench/InstantiationBench.cpp" "$old_src/bench/"
if ! grep -q bench_Instantiation "$old_src/bench/CMakeLists.txt"; then
    sed -n '/^# The instantiation benchmark/,$p' "$root/bench/CMakeLists.txt" >>"$old_src/bench/CMakeLists.txt"
fi

build_old_and_new "$root/build-instantiation-old" bench_Instantiation

# A fresh HOME for both, as on a machine where the plug-in never ran.
home="$(mktemp -d)"
echo "== creating one instance (old, then new with its ratios)"
HOME="$home" "$root/build-instantiation-old/bench/bench_Instantiation" --benchmark_filter='^BM_(Construct|HostedVst3|HostedLv2)/' \
    --benchmark_out="$out/instantiation-old.json" --benchmark_out_format=json
HOME="$home" TW_BENCH_BASELINE="$out/instantiation-old.json" "$root/build/bench/bench_Instantiation" \
    --benchmark_filter='^BM_(Construct|HostedVst3|HostedLv2)/' \
    --benchmark_out="$out/instantiation-new.json" --benchmark_out_format=json
rm -rf "$home"
