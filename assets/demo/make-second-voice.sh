#!/usr/bin/env bash
# Makes the second test voice, unlike the demo voice on purpose: a higher, female variant of
# espeak-ng's British English reading other sentences, brightened higher up (9.5 kHz) so that its
# esses sit above the demo voice's, and with breath above 10 kHz (espeak-ng stops at 11 kHz): the
# voice times white noise, high-passed, some 30 dB below the voice, so that it follows the voice like the air of
# a close condenser microphone. 48 kHz stereo 24-bit FLAC at -1 dBFS peak. The presets are
# measured on both voices (tools/PresetTable.cpp, the table in README.md).
#
#   assets/demo/make-second-voice.sh [OUTPUT.flac]     (default: assets/demo/second-voice.flac)
#
# Needs espeak-ng and sox, like make-demo-voice.sh; running it again gives the same file (the
# noise in sox's repeatable mode, no dither).
set -euo pipefail
out="$(realpath -m "${1:-$(dirname "$0")/second-voice.flac}")"

text="Chess sets and glass vases sit on the shelf. Sasha says she misses the sunshine, \
so she sails past the shore. Fresh sausages sizzle; this is precisely the sound she wished for."

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
espeak-ng -v en-gb+f4 -p 65 -s 160 -w "$tmp/espeak.wav" "$text"
sox -D "$tmp/espeak.wav" -r 48000 -b 24 "$tmp/voice.wav" rate -v
sox -R -D -n -r 48000 -b 24 -c 1 "$tmp/noise.wav" synth "$(soxi -D "$tmp/voice.wav")" whitenoise
sox -D -T "$tmp/voice.wav" "$tmp/noise.wav" "$tmp/air.wav" highpass 10000 highpass 10000
sox -D -m -v 0.5 "$tmp/voice.wav" -v 0.04 "$tmp/air.wav" -c 2 "$tmp/second.flac" gain -6 treble +8 9500 norm -1
mv "$tmp/second.flac" "$out"
echo "Made $out ($(soxi -d "$out"), $(soxi -r "$out") Hz, $(soxi -c "$out") channels)"
