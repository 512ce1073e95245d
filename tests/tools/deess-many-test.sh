#!/usr/bin/env bash
# scripts/deess-many.sh as a user runs it on this machine (-S :): a tree of good and damaged files,
# the run stopped partway, resumed with --resume-failed, then resumed once more; then the same tree
# through GNU parallel's SSH path. What it writes is compared byte for byte with plain za-deess runs
# of one file each.
#
#   tests/tools/deess-many-test.sh ZA_DEESS RECIPE
set -euo pipefail
za_deess="$1"
recipe="$2"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# GNU parallel keeps state in the home folder (~/.parallel): never the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME"

fail() { echo "deess-many-test: FAILED: $*" >&2; exit 1; }
note() { echo "deess-many-test: $*"; }

in="$work/in tree"
out="$work/out tree"
ref="$work/reference"
log="$work/job log.txt"
mkdir -p "$in/season 1/it's \"odd\"" "$in/season 2" "$ref"

# Good inputs: half a minute each of noise and a modulated tone, pulsing, so that a run of all
# of them lasts long enough to be stopped partway. Names with spaces, quotes, shell characters and
# non-ASCII letters; WAV and FLAC.
good=(
  "season 1/ep 01 - intro.wav"
  "season 1/it's \"odd\"/take \$HOME & (2) *.wav"
  "season 1/ep 02; rm -rf ~.flac"
  "season 2/Ünïcødé ß – 03.flac"
  "season 2/-dash first.wav"
  "season 2/tab	in name.wav"
  "top level.wav"
  "top level 2.flac"
)
i=0
for name in "${good[@]}"; do
  i=$((i + 1))
  timeout 30 sox -n -r 48000 -c 2 -b 24 "$in/$name" \
    synth 30 pinknoise synth 30 sine amod "$((3 + i))" 80 synth 30 brownnoise mix \
    tremolo "$((5 + i))" 60 gain -6 \
    || fail "sox could not make $name"
done
# Damaged inputs: a WAV cut to half the size its header declares, and random bytes named .wav.
cp "$in/top level.wav" "$in/season 2/damaged-half.wav"
truncate -s "$(($(stat -c %s "$in/top level.wav") / 2))" "$in/season 2/damaged-half.wav"
head -c 200000 /dev/urandom > "$in/damaged-random.wav"
# Not audio: left alone.
echo "show notes" > "$in/season 1/notes.txt"

# The expected outputs: one plain za-deess run per file, with the options the recipe passes on
# (one with spaces: each must reach za-deess, on any host, as the one word it is).
deess_options=(--preset "Keep the Air" --threshold -12 --range 9)
for name in "${good[@]}"; do
  mkdir -p "$(dirname "$ref/$name")"
  timeout 60 "$za_deess" "${deess_options[@]}" "$in/$name" -o "$ref/$name" > /dev/null || fail "za-deess alone failed on $name"
done

recipe_script="$recipe"
recipe=("$recipe" -S : -j 2 --joblog "$log" --za-deess "$za_deess")
recipe_run() {
  timeout 120 "${recipe[@]}" "$@" "$in" "$out" -- "${deess_options[@]}" > "$work/recipe.out" 2> "$work/recipe.err"
}

is_good() {
  local name
  for name in "${good[@]}"; do [ "$name" = "$1" ] && return 0; done
  return 1
}
# The output tree holds only good files' outputs, each byte for byte what za-deess alone writes:
# anything else is a temporary file left behind, a half-written output or a stray. Sets `written`.
check_out_tree() {
  local stage="$1" path relative
  written=0
  while IFS= read -r -d '' path; do
    relative="${path#"$out"/}"
    case "/$relative" in */.*) fail "$stage: a temporary file is left: $relative" ;; esac
    is_good "$relative" || fail "$stage: $relative is no good file's output"
    cmp -s "$path" "$ref/$relative" || fail "$stage: $relative is not what za-deess alone writes"
    written=$((written + 1))
  done < <(find "$out" -type f -print0)
}
log_lines() { tail -n +2 "$log"; }
# A resumed run adds to the job log; what is there already stays (it is what the resuming reads).
resume_run() {
  cp "$log" "$work/log before"
  status=0
  recipe_run --resume-failed || status=$?
  cmp -s -n "$(stat -c %s "$work/log before")" "$work/log before" "$log" \
    || fail "$1 did not keep the job log's earlier lines: $(cat "$log")"
}

# The first run, stopped once its first outputs appear, with SIGTERM to its process group: its
# own (setsid: this script, started without job control, is no group leader, so setsid keeps the
# pid), as a scheduler or a terminal reaches a run without reaching this script. Everything the run
# starts inherits the marker.
marker="DEESS_MANY_TEST_RUN=$work"
env "$marker" setsid timeout 120 "${recipe[@]}" "$in" "$out" -- "${deess_options[@]}" \
  > "$work/recipe.out" 2> "$work/recipe.err" &
pid=$!
for _ in $(seq 600); do
  [ -n "$(find "$out" -type f ! -name '.*' -print -quit 2>/dev/null)" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill -TERM -- "-$pid" 2>/dev/null || fail "the first run ended before it could be stopped"
status=0
wait "$pid" || status=$?
((status != 0)) || fail "the stopped run says it finished everything (status 0)"
# GNU parallel ends its running jobs before it exits, but a job it was starting at that instant
# can slip past it and finish its file afterwards (whole, renamed into place as ever). What is
# left is judged once nothing of the run is running. (grep's status is no guide: processes end
# while it reads.)
run_processes() { grep -lzF "$marker" /proc/[0-9]*/environ 2>/dev/null || true; }
for _ in $(seq 300); do
  [ -z "$(run_processes)" ] && break
  sleep 0.1
done
[ -z "$(run_processes)" ] || fail "the stopped run's processes still run 30 s later: $(run_processes)"
check_out_tree "after the stop"
((written < ${#good[@]})) || fail "every file was finished before the stop: the test files are too short"
lines_first="$(log_lines | wc -l)"
note "stopped with $written of ${#good[@]} good files written, $lines_first jobs in the log (status $status)"
succeeded_first="$(log_lines | awk -F'\t' '$7 == 0 { print $1 }' | sort)"

# Resumed: the rest is done, and what succeeded before is not run again.
resume_run "resuming"
((status == 2)) || { cat "$work/recipe.err" >&2; fail "the resumed run's status is $status, not 2 (two damaged files)"; }
check_out_tree "after resuming"
((written == ${#good[@]})) || fail "after resuming, only $written of ${#good[@]} good files have their output"
rerun="$(log_lines | tail -n +"$((lines_first + 1))" | awk -F'\t' '{ print $1 }' | sort)"
[ -z "$(comm -12 <(echo "$succeeded_first") <(echo "$rerun"))" ] \
  || fail "resuming ran again files that had succeeded: jobs $(comm -12 <(echo "$succeeded_first") <(echo "$rerun") | tr '\n' ' ')"
for damaged in damaged-half.wav damaged-random.wav; do
  [ -n "$(log_lines | awk -F'\t' -v name="$damaged" '$7 == 1 && index($9, name)')" ] \
    || fail "the job log does not show $damaged failing with exit value 1: $(cat "$log")"
done
grep -q "damaged-half.wav" "$work/recipe.err" || fail "za-deess's message about the damaged file is not shown"
lines_second="$(log_lines | wc -l)"

# Resumed once more: only the two damaged files are tried again, and fail again.
resume_run "the second resume"
((status == 2)) || fail "the second resume's status is $status, not 2"
third="$(log_lines | tail -n +"$((lines_second + 1))")"
[ "$(echo "$third" | wc -l)" -eq 2 ] || fail "the second resume ran other jobs than the two damaged files: $third"
[ -z "$(echo "$third" | awk -F'\t' '$7 != 1 || !(index($9, "damaged-half.wav") || index($9, "damaged-random.wav"))')" ] \
  || fail "the second resume ran or logged something else: $third"
check_out_tree "after the second resume"
((written == ${#good[@]})) || fail "after the second resume, only $written of ${#good[@]} good files have their output"
# Over SSH the command reaches each file through the host's shell. A stand-in for ssh runs it here
# as sshd would (the words joined, given to a shell, with SHELL set to the login shell: GNU
# parallel's own wrapping, perl on the host, starts each job with $SHELL, and a CI runner may have
# none in its environment), which the wrapping then goes through as on a real host.
cat > "$work/ssh" <<'EOF_SSH'
#!/bin/sh
while [ $# -gt 0 ]; do case "$1" in -[bcDEeFIiJLlmOopQRSWw]) shift 2 ;; -*) shift ;; *) break ;; esac; done
shift
[ "${1:-}" = "--" ] && shift
SHELL="$(getent passwd "$(id -u)" | cut -d: -f7)"
export SHELL="${SHELL:-/bin/sh}"
exec sh -c "$*"
EOF_SSH
chmod +x "$work/ssh"
status=0
PARALLEL_SSH="$work/ssh" timeout 120 "$recipe_script" -S 2/render1 --za-deess "$za_deess" "$in" "$out over ssh" \
  -- "${deess_options[@]}" > "$work/recipe.out" 2> "$work/recipe.err" || status=$?
((status == 2)) || { cat "$work/recipe.err" >&2; fail "over ssh, the status is $status, not 2 (two damaged files)"; }
out="$out over ssh"
check_out_tree "over ssh"
((written == ${#good[@]})) || fail "over ssh, only $written of ${#good[@]} good files have their output"
note "passed"
