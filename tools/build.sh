#!/usr/bin/env bash
# Configures and builds one build tree: tools/build.sh <build-dir> [cmake options...]
# Builds everything unless TW_BUILD_TARGET names the one target to build (CI builds tw_tests);
# TW_JOBS sets the number of parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$1"
shift

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tarnwhistler3-ccache}"
export CCACHE_BASEDIR="$root"
jobs="${TW_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build_dir" -j "$jobs" ${TW_BUILD_TARGET:+--target "$TW_BUILD_TARGET"}
