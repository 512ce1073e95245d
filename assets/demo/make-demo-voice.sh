#!/usr/bin/env bash
# Makes the demo recording: a synthetic voice (espeak-ng) reading sentences full of s and sh
# sounds, brightened around 7.5 kHz so the esses are as harsh as a close microphone makes them,
# then 48 kHz stereo 24-bit FLAC at -1 dBFS peak. build.sh renders it with za-deess.
#
#   assets/demo/make-demo-voice.sh [OUTPUT.flac]     (default: assets/demo/demo-voice.flac)
#
# Needs espeak-ng and sox (scripts/install-deps.sh installs both). The result is committed, so
# a build does not need espeak-ng; running this again gives the same file (no dither, -D).
set -euo pipefail
out="$(realpath -m "${1:-$(dirname "$0")/demo-voice.flac}")"

text="Sister Suzie sits and sews sailors' shirts. She sells sea shells by the seashore, \
and surely the shells she sells are seashells. Six sleek swans swam swiftly southwards."

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
espeak-ng -v en-us -s 150 -w "$tmp/voice.wav" "$text"
sox -D "$tmp/voice.wav" -r 48000 -c 2 -b 24 "$tmp/demo.flac" rate -v treble +6 7500 norm -1
mv "$tmp/demo.flac" "$out"
echo "Made $out ($(soxi -d "$out"), $(soxi -r "$out") Hz, $(soxi -c "$out") channels)"
