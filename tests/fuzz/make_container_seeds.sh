#!/usr/bin/env bash
# Writes the seed corpus of za_fuzz_containers (corpus/containers): a twentieth of a second of
# every kind za-deess inspects, made by the same encoders its tests use, and a few of them
# damaged the way the tests damage them. Each is a few kilobytes. Run again to remake them.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/containers"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

sox -R -n -r 8000 -c 1 -b 16 src.wav synth 0.05 pinknoise vol 0.3
sox -R -n -r 8000 -c 2 -b 24 src24.wav synth 0.05 pinknoise vol 0.3
cp src.wav "$out/wav"
sox src24.wav -t wavpcm -e floating-point "$out/wav-float"
sox src.wav -t w64 "$out/w64"
sox src.wav -t aiff "$out/aiff"
sox src.wav -t caf "$out/caf"
# RF64: the WAV with its sizes moved to a ds64 chunk, as a recorder writes past 4 GB.
python3 - "$out/wav" "$out/rf64" <<'PY'
import struct, sys
w = open(sys.argv[1], "rb").read()
data = w[44:]
ds64 = b"ds64" + struct.pack("<IQQQI", 28, 4 + 36 + 24 + 8 + len(data), len(data), len(data) // 2, 0)
body = b"WAVE" + ds64 + w[12:36] + b"data" + struct.pack("<I", 0xFFFFFFFF) + data
open(sys.argv[2], "wb").write(b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body)
PY
flac --silent -f -o "$out/flac" src.wav
oggenc --quiet -o "$out/ogg-vorbis" src.wav
opusenc --quiet src.wav "$out/ogg-opus"
lame --quiet -V 2 src.wav "$out/mp3"
lame --quiet -t -V 2 src.wav "$out/mp3-no-xing"

# The damage the tests make: cut short, tags and junk after the end, streams joined.
head -c 500 "$out/wav" >"$out/wav-cut"
head -c 600 "$out/caf" >"$out/caf-cut"
{ cat "$out/wav"; printf 'TAG'; head -c 125 /dev/zero; } >"$out/wav-id3v1"
cat "$out/flac" "$out/flac" >"$out/flac-joined"
cat "$out/ogg-vorbis" "$out/ogg-vorbis" >"$out/ogg-chain"
{ cat "$out/mp3"; head -c 200 /dev/zero | tr '\0' '\125'; } >"$out/mp3-junk"
{ printf 'ID3\4\0\0\0\0\0\12'; head -c 10 /dev/zero; cat "$out/flac"; } >"$out/flac-id3"
ls -l "$out"
