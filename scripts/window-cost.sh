#!/usr/bin/env bash
# What the open window costs: the real editor in a real window on a virtual X display (Xvfb), the
# processor playing the demo voice in real time, the message loop running. Prints the process's CPU
# (% of one core) with the window closed, open at 1.0 and 2.0 with the voice, and open with silence,
# the X server's CPU beside it; then the Standalone left idle on the same display.
#
#   scripts/window-cost.sh [BUILD] [SECONDS]     (default build/release and 10 s per case)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
seconds="${2:-10}"
bench="$build/bench/za_window_bench"
standalone="$build/ZADeEsser_artefacts/Release/Standalone/ZA De-Esser"
[ -x "$bench" ] || { echo "no $bench: build it first (cmake --build $build --target za_window_bench)"; exit 1; }

# A display of our own, so the X server's CPU can be read and nothing appears on the user's screen.
display=""
for n in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "no free display number"; exit 1; }
Xvfb "$display" -screen 0 2400x1800x24 -nolisten tcp >/dev/null 2>&1 &
xserver=$!
home=$(mktemp -d)
cleanup() {
  kill "$xserver" 2>/dev/null || true
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

export DISPLAY="$display" ZA_XSERVER_PID="$xserver"
timeout $(( 30 + 8 * seconds + 60 )) "$bench" "$seconds"

# The Standalone with nothing playing (no audio device here) and nothing moving.
cpu_of() { awk '{ sub(/.*\) /, ""); split($0, f, " "); print (f[12] + f[13]) }' "/proc/$1/stat"; }
if [ -x "$standalone" ]; then
  HOME="$home" XDG_CONFIG_HOME="$home/.config" "$standalone" >/dev/null 2>&1 &
  app=$!
  sleep 5
  ticks=$(getconf CLK_TCK)
  a0=$(cpu_of "$app"); x0=$(cpu_of "$xserver")
  sleep "$seconds"
  a1=$(cpu_of "$app"); x1=$(cpu_of "$xserver")
  awk -v a=$((a1 - a0)) -v x=$((x1 - x0)) -v t="$ticks" -v s="$seconds" 'BEGIN {
    printf "%-28s %8.1f%% %9s %8.1f%%\n", "Standalone, idle", 100 * a / t / s, "", 100 * x / t / s }'
fi
