#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the repository's .clang-format, and prints the command
# that formats it. With --fix, formats them instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

command -v clang-format > /dev/null || { echo "clang-format is missing (tools/install-dependencies.sh)" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi

# One clang-format per batch of files, several at once; each difference is reported as
# "<file>:<line>:<column>: error: code should be clang-formatted".
mapfile -t differing < <(printf '%s\0' "${files[@]}" |
    xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "${#differing[@]}" -gt 0 ]; then
    echo "These files differ from .clang-format ($(clang-format --version)):" >&2
    printf '  %s\n' "${differing[@]}" >&2
    echo "Format them with: tools/check-format.sh --fix" >&2
    exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
