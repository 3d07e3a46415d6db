#!/usr/bin/env bash
# Installs what is needed, builds the plug-in, installs the VST3 and LV2 bundles for the current
# user and renders a demo through the command-line host.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root/build"

"$root/tools/install-dependencies.sh"
"$root/tools/build.sh" "$build_dir" -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF

artefacts="$build_dir/Tarnwhistler3_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Tarnwhistler3.vst3" "$HOME/.lv2/Tarnwhistler3.lv2"
cp -r "$artefacts/VST3/Tarnwhistler3.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Tarnwhistler3.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Tarnwhistler3.vst3 and $HOME/.lv2/Tarnwhistler3.lv2"
echo "Standalone application: $artefacts/Standalone/Tarnwhistler3"

output="$root/out/demo.wav"
mkdir -p "$(dirname "$output")"
"$build_dir/tools/tarnwhistler3-render" --seconds 8 --tempo 120 --output "$output"
echo "Demo written to $output"
