# shellcheck shell=bash
# Sourced (never run) by the scripts that measure this tree against an earlier commit side by
# side. Sets root (this tree) and out (where the JSON files land, build/bench-compare/), and the
# compiler cache; the sourcing script sets jobs before it builds.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build/bench-compare"
mkdir -p "$out"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tarnwhistler3-ccache}"

# checkout_old <name> <commit>: the commit's sources in a worktree of their own (old_src), removed
# on exit. A fixed place, so that the earlier build folder's configuration finds the same sources
# on the next run.
checkout_old() {
    old_src="${TMPDIR:-/tmp}/tarnwhistler3-$1-old-$2"
    git -C "$root" worktree remove --force "$old_src" 2>/dev/null || true
    git -C "$root" worktree add --detach "$old_src" "$2" >/dev/null
    trap 'git -C "$root" worktree remove --force "$old_src"' EXIT
}

# build_old_and_new <old build folder> "<targets>" [configure arguments of the old tree...]:
# builds the targets from old_src in that folder, then from this tree in build/.
# shellcheck disable=SC2154 # jobs is the sourcing script's
build_old_and_new() {
    local old_build="$1" targets="$2"
    shift 2
    CCACHE_BASEDIR="$old_src" cmake -S "$old_src" -B "$old_build" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTS=OFF -DBUILD_BENCH=ON "$@" >/dev/null
    # shellcheck disable=SC2086 # the targets are words
    CCACHE_BASEDIR="$old_src" cmake --build "$old_build" --target $targets -j "$jobs"
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
    # shellcheck disable=SC2086
    cmake --build "$root/build" --target $targets -j "$jobs"
}
