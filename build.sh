#!/usr/bin/env bash
# Installs what is missing, builds everything in Release, installs the plug-ins and za-deess for
# this user, shows that the result loads and works, and de-esses the demo voice with za-deess.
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

bin="$HOME/.local/bin"
mkdir -p "$bin"
install -m 755 build/release/tools/za-deess "$bin/za-deess"
case ":$PATH:" in
  *":$bin:"*) echo "Installed: $bin/za-deess (that folder is on your PATH)" ;;
  *) echo "Installed: $bin/za-deess (that folder is NOT on your PATH; add it: export PATH=\"$bin:\$PATH\")" ;;
esac

./scripts/show-it-works.sh build/release

# The demo: a voice with plenty of esses, de-essed by the command just installed.
demo=assets/demo/demo-voice.flac
[ -f "$demo" ] || assets/demo/make-demo-voice.sh
out=build/release/demo
mkdir -p "$out"
echo
echo "De-essing the demo voice: za-deess $demo -o $out/demo-voice-deessed.wav --plot $out/demo-voice.png --ess-map $out/demo-voice.csv"
"$bin/za-deess" "$demo" -o "$out/demo-voice-deessed.wav" --plot "$out/demo-voice.png" --ess-map "$out/demo-voice.csv"
echo
echo "Result: $(realpath "$out/demo-voice-deessed.wav")"
echo "Plot:   $(realpath "$out/demo-voice.png")"
