#!/usr/bin/env bash
# Installs what is missing, builds everything in Release, installs the plug-ins for this user
# and shows that the result loads and works.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
source scripts/env.sh

start=$(date +%s)
configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DZA_BUILD_TESTS=OFF

artefacts=build/release/ZADeEsser_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/ZA De-Esser.vst3" "$HOME/.lv2/ZA De-Esser.lv2"
cp -r "$artefacts/VST3/ZA De-Esser.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/ZA De-Esser.lv2" "$HOME/.lv2/"
echo "Installed: $HOME/.vst3/ZA De-Esser.vst3 and $HOME/.lv2/ZA De-Esser.lv2 (Standalone: $artefacts/Standalone/ZA De-Esser)"
echo "Built in $(( $(date +%s) - start )) s."

./scripts/show-it-works.sh build/release
