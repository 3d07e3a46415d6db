#!/usr/bin/env bash
# Installs what building and testing need on Debian 12: the compiler, CMake and clang-format, Debian's JUCE 7
# sources with the system libraries they use, SQLite, GoogleTest and Google Benchmark, and lilv for
# the test that hosts the LV2 bundle as other LV2 hosts do; then the sqlite3 shell of a newer SQLite,
# whose recovery the salvage tests compare with (tools/install-sqlite-shell.sh).
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git clang-format
    juce-modules-source lv2-dev liblilv-dev
    libsqlite3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth fonts-dejavu-core
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

missing=()
# The newer SQLite's shell comes through the npm registry (below); npm is on a new machine of this
# kind, and Debian's is installed where it is not.
command -v npm > /dev/null || missing+=(npm)
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

bash "$(dirname "${BASH_SOURCE[0]}")/install-sqlite-shell.sh"
