#!/usr/bin/env bash
# Makes the README's pictures of the editor again: builds the tw_screenshots tool (in the build tree
# `build`, or TW_BUILD_DIR) and runs it, which opens the real editor, plays audio through the
# processor, drives the editor with the mouse and writes docs/main-page.png,
# docs/modulation-panel.png and docs/browser-page.png. Without a display it runs under xvfb-run.
#
#     bash tools/screenshots.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TW_BUILD_DIR:-$root/build}"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tarnwhistler3-ccache}"
export CCACHE_BASEDIR="$root"

# The tool uses the editor tests' harness, which is built with the tests.
if [[ -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build_dir" -DBUILD_TESTS=ON >/dev/null
else
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=ON >/dev/null
fi
cmake --build "$build_dir" -j "$(nproc)" --target tw_screenshots

tool="$build_dir/tools/tw_screenshots"
if [[ -n "${DISPLAY:-}" ]]; then
    "$tool" "$root/docs"
else
    xvfb-run -a "$tool" "$root/docs"
fi
