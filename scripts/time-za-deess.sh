#!/usr/bin/env bash
# Times za-deess on a 10-minute 48 kHz stereo 24-bit file (the demo voice over and over): how many
# times real time it renders, and its peak memory (/usr/bin/time -v). A 1-minute file beside it
# shows that the memory does not grow with the length; FLAC to FLAC and MP3 to MP3 add the codecs'
# costs. The WAV and FLAC renders once more with --deliver podcast show what a delivery to a
# loudness target adds (renders alternate with and without it, three rounds; the medians count).
# Wall-clock figures count whatever else the machine is doing; the CPU time does not.
#
#   scripts/time-za-deess.sh [BUILD]     (default build/release, as ./build.sh leaves it)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
cmd="$build/tools/za-deess"
[ -x "$cmd" ] || { echo "no $cmd: run ./build.sh first"; exit 1; }
work="$build/timing"
mkdir -p "$work"
demo=assets/demo/demo-voice.flac

# make SECONDS FILE: the demo voice repeated to that length (the demo lasts 12 s).
make() {
  [ -f "$work/$2" ] || sox -D "$demo" -b 24 "$work/$2" repeat $(( $1 / 12 + 1 )) trim 0 "$1"
}

# measure LABEL SECONDS INPUT OUTPUT [OPTIONS...]: one render on one core, as a user would start it.
measure() {
  local label="$1" seconds="$2" in="$work/$3" out="$work/$4"
  shift 4
  /usr/bin/time -v "$cmd" --jobs 1 --json "$@" "$in" -o "$out" >"$work/report.json" 2>"$work/time.txt"
  local wall cpu rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time.txt")
  cpu=$(awk -F': ' '/(User|System) time \(seconds\)/ { s += $2 } END { print s }' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  awk -v l="$label" -v t="$seconds" -v w="$wall" -v c="$cpu" -v m="$rss" 'BEGIN {
    printf "%-34s %6.2f s wall (%4.0f x real time), %6.2f s CPU (%4.0f x), peak memory %5.1f MB\n",
           l, w, t / w, c, t / c, m / 1024 }'
  rm -f "$out"
}

make 600 ten-minutes.wav
make 60 one-minute.wav
[ -f "$work/ten-minutes.flac" ] || sox -D "$work/ten-minutes.wav" "$work/ten-minutes.flac"
[ -f "$work/ten-minutes.mp3" ] || lame --quiet -V 2 "$work/ten-minutes.wav" "$work/ten-minutes.mp3"

echo "za-deess on $(nproc) cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), one render at a time:"
measure "10 min 48 kHz stereo WAV -> WAV" 600 ten-minutes.wav out.wav
measure " 1 min 48 kHz stereo WAV -> WAV" 60 one-minute.wav out.wav
measure "10 min 48 kHz stereo FLAC -> FLAC" 600 ten-minutes.flac out.flac
measure "10 min 48 kHz stereo MP3 -> MP3" 600 ten-minutes.mp3 out.mp3

# With and without a delivery, alternating, so that the machine's drift touches both alike.
for round in 1 2 3; do
  measure "10 min WAV -> WAV (round $round)" 600 ten-minutes.wav out.wav
  measure "10 min WAV -> WAV, --deliver podcast" 600 ten-minutes.wav out.wav --deliver podcast
  measure "10 min FLAC -> FLAC (round $round)" 600 ten-minutes.flac out.flac
  measure "10 min FLAC -> FLAC, --deliver podcast" 600 ten-minutes.flac out.flac --deliver podcast
done
