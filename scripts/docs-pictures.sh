#!/usr/bin/env bash
# Makes the README's pictures of the window (docs/window-light.png, docs/window-dark.png): builds
# the test program, plays a synthetic voice through the plug-in with the window open, and copies
# the two snapshots it paints.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source scripts/env.sh
configure_and_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_FORCE_JUCE_DEBUG=ON -DZA_BUILD_BENCH=OFF
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" build/test/tests/za_tests \
  --gtest_filter='EditorPicture.WholeWindowInBothThemesAfterAVoice' >/dev/null
mkdir -p docs
cp build/test/snapshots/editor-light-1.0.png docs/window-light.png
cp build/test/snapshots/editor-dark-1.0.png docs/window-dark.png
echo "docs/window-light.png and docs/window-dark.png are up to date"
