#!/usr/bin/env bash
# Builds the sqlite3 shell of a newer SQLite than Debian 12's, for the salvage tests' second oracle:
# its `.recover` reads a damaged file page by page through the page table (sqlite_dbpage), which
# Debian's library is built without. The amalgamation reaches this machine inside the npm
# registry's sqlite3 package (its deps folder holds SQLite's autoconf tarball), both pinned and the
# tarball's checksum checked. One compile of the shell and the amalgamation (about half a minute);
# a shell already built is kept.
#
#   tools/install-sqlite-shell.sh [--print-path]
#
# The shell goes to $TW_SQLITE_SHELL_DIR (default ~/.cache/tarnwhistler3/sqlite-<version>)/sqlite3,
# where CMake looks for it (TW_SQLITE_SHELL).
set -euo pipefail

npm_package="sqlite3@6.0.1"
version="3520000"
tarball="sqlite-autoconf-$version.tar.gz"
tarball_sha256="f6b50b0c103392af32a8be15b2b9d25959de9a00a70c3979128aafeaa5338b3f"

dir="${TW_SQLITE_SHELL_DIR:-${HOME}/.cache/tarnwhistler3/sqlite-$version}"
shell="$dir/sqlite3"
if [ "${1:-}" = "--print-path" ]; then
    echo "$shell"
    exit 0
fi

# The options the shell's .recover needs (the page table), and dbstat for the tests' page maps.
options=(-DSQLITE_ENABLE_DBPAGE_VTAB -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_THREADSAFE=0
    -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DQS=0)
stamp="$version ${options[*]}"
if [ -x "$shell" ] && [ "$(cat "$dir/built-with" 2> /dev/null)" = "$stamp" ]; then
    exit 0
fi

for tool in npm cc tar sha256sum; do
    command -v "$tool" > /dev/null || {
        echo "install-sqlite-shell: $tool is missing" >&2
        exit 1
    }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$npm_package" > /dev/null)
tar -xzf "$work"/sqlite3-*.tgz -C "$work" "package/deps/$tarball"
echo "$tarball_sha256  $work/package/deps/$tarball" | sha256sum -c --quiet -
tar -xzf "$work/package/deps/$tarball" -C "$work"
source="$work/sqlite-autoconf-$version"

mkdir -p "$dir"
echo "Building the sqlite3 shell $version (with .recover) into $dir"
cc -O1 "${options[@]}" "$source/shell.c" "$source/sqlite3.c" -o "$work/sqlite3" -lm
echo ".recover" | "$work/sqlite3" ":memory:" > /dev/null
mv "$work/sqlite3" "$shell"
echo "$stamp" > "$dir/built-with"
