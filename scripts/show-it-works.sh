#!/usr/bin/env bash
# Shows that a build works: the LV2 URI as lilv reads it, and the VST3 loaded by a host
# running a synthetic voice with esses through it.
set -euo pipefail
build="${1:-build/release}"
config=$(ls "$build/ZADeEsser_artefacts" | grep -v JuceLibraryCode | head -n 1)
artefacts="$(realpath "$build/ZADeEsser_artefacts/$config")"

echo "LV2 plug-ins in the bundle: $(LV2_PATH="$artefacts/LV2" lv2ls)"
"$build/tools/za_check" "$artefacts/VST3/ZA De-Esser.vst3"
