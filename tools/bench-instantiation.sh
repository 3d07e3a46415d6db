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
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
base="${1:-b332f80}"
jobs="${TW_BENCH_JOBS:-$(nproc)}"
out="$root/build/bench-compare"
mkdir -p "$out"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tarnwhistler3-ccache}"

old_src="${TMPDIR:-/tmp}/tarnwhistler3-instantiation-old-$base"
git -C "$root" worktree remove --force "$old_src" 2>/dev/null || true
git -C "$root" worktree add --detach "$old_src" "$base" >/dev/null
trap 'git -C "$root" worktree remove --force "$old_src"' EXIT

# The earlier tree gets this tree's benchmark and its build rules.
cp "$root/bench/InstantiationBench.cpp" "$old_src/bench/"
if ! grep -q bench_Instantiation "$old_src/bench/CMakeLists.txt"; then
    sed -n '/^# The instantiation benchmark/,$p' "$root/bench/CMakeLists.txt" >>"$old_src/bench/CMakeLists.txt"
fi

CCACHE_BASEDIR="$old_src" cmake -S "$old_src" -B "$root/build-instantiation-old" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTS=OFF -DBUILD_BENCH=ON >/dev/null
CCACHE_BASEDIR="$old_src" cmake --build "$root/build-instantiation-old" --target bench_Instantiation -j "$jobs"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
cmake --build "$root/build" --target bench_Instantiation -j "$jobs"

# A fresh HOME for both, as on a machine where the plug-in never ran.
home="$(mktemp -d)"
echo "== creating one instance (old, then new with its ratios)"
HOME="$home" "$root/build-instantiation-old/bench/bench_Instantiation" --benchmark_filter='^BM_(Construct|HostedVst3|HostedLv2)/' \
    --benchmark_out="$out/instantiation-old.json" --benchmark_out_format=json
HOME="$home" TW_BENCH_BASELINE="$out/instantiation-old.json" "$root/build/bench/bench_Instantiation" \
    --benchmark_filter='^BM_(Construct|HostedVst3|HostedLv2)/' \
    --benchmark_out="$out/instantiation-new.json" --benchmark_out_format=json
rm -rf "$home"
