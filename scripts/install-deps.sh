#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  juce-modules-source
  libflac-dev libvorbis-dev libogg-dev
  libfftw3-dev
  libgtest-dev googletest libbenchmark-dev
  clang libclang-rt-dev valgrind
  lilv-utils
  # The bundle tests read our LV2 bundle with lilv itself (the copy inside JUCE is not for us to link).
  liblilv-dev
  # Another vendor's LV2 plug-ins, as on many users' machines: the host tests must find ours among them.
  calf-plugins
  # LV2's own core and extension bundles (the vocabulary plug-ins are described in), as on most
  # Linux audio machines: JUCE's LV2 hosting loads them.
  lv2-dev
  xvfb xauth x11-utils imagemagick
  fonts-inter
  libcli11-dev nlohmann-json3-dev libebur128-dev libsndfile1-dev libmpg123-dev
  # za-deess reads Ogg Opus through libopusfile directly (it reports the pages it skipped).
  libopusfile-dev
  # za-deess carries tags and cover art from input to output: Vorbis comments, FLAC pictures, ID3.
  libtag1-dev
  espeak-ng sox lame time
  # Independent encoders and decoders for the tests of za-deess's files.
  flac opus-tools
  # Other programs' encoders and taggers, to make and tag the tests' inputs and read the outputs' tags back.
  vorbis-tools eyed3
  # The package: za-deess's man page from its --help, and Debian's own checks of the .deb and of
  # the Standalone's desktop entry.
  help2man lintian desktop-file-utils
  # scripts/deess-many.sh spreads a folder tree's files over cores and SSH hosts with GNU parallel.
  parallel
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
