#!/usr/bin/env bash
# De-esses every audio file of a folder tree into an output tree of the same shape, spread over
# this machine's cores or over SSH hosts by GNU parallel.
#
#   scripts/deess-many.sh [OPTIONS] IN_DIR OUT_DIR [-- ZA_DEESS_OPTIONS...]
#
#   -S, --sshlogin LOGINS   hosts as GNU parallel takes them, comma-separated ("4/user@host", ":"
#                           is this machine; the default is this machine only)
#   --sshloginfile FILE     one such host a line
#   --joblog FILE           GNU parallel's job log: one line per file run, its exit value in the
#                           7th column (1: the file failed, e.g. damaged; 130: interrupted)
#   --resume-failed         with --joblog: run only the files that failed or never ran
#   -j, --jobs N            files at once on each host (default: one per core of each host)
#   --za-deess COMMAND      za-deess as each host finds it (default: za-deess)
#   --format EXT            the outputs' kind (wav, flac, mp3, ...); by default each output keeps
#                           its input's extension, and kinds za-deess only reads become .wav
#   ZA_DEESS_OPTIONS        given to every za-deess run as they are (--preset, --threshold, ...)
#
# Every host sees IN_DIR and OUT_DIR at the same absolute paths (a shared filesystem: NFS, SMB,
# CephFS...). Files are not copied to the hosts: za-deess then writes each result next to its
# final place under a hidden temporary name and renames it when complete, on the shared folder
# itself, so a killed job or a host that drops off leaves nothing half-written and nothing to
# clean up on the host, and the output tree's folders made here are there for every host.
#
# Exit status: 0 every file rendered; 1-100 that many files failed (101: more); 2 a mistake on
# the command line; 255 stopped (Ctrl-C, SIGTERM) or an error of GNU parallel itself.
set -euo pipefail

usage() { sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; }
fail_usage() { echo "deess-many: $*" >&2; echo "(deess-many.sh --help for its usage)" >&2; exit 2; }

logins=()
joblog=""
resume=0
jobs=""
za_deess="za-deess"
format=""
positional=()
while (($#)); do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    -S|--sshlogin) (($# >= 2)) || fail_usage "$1 needs a value"; logins+=(--sshlogin "$2"); shift 2 ;;
    --sshloginfile) (($# >= 2)) || fail_usage "$1 needs a value"; logins+=(--sshloginfile "$2"); shift 2 ;;
    --joblog) (($# >= 2)) || fail_usage "$1 needs a value"; joblog="$2"; shift 2 ;;
    --resume-failed) resume=1; shift ;;
    -j|--jobs) (($# >= 2)) || fail_usage "$1 needs a value"; jobs="$2"; shift 2 ;;
    --za-deess) (($# >= 2)) || fail_usage "$1 needs a value"; za_deess="$2"; shift 2 ;;
    --format) (($# >= 2)) || fail_usage "$1 needs a value"; format="${2#.}"; shift 2 ;;
    --) shift; break ;;
    -*) fail_usage "unknown option $1 (za-deess's own options go after --)" ;;
    *) positional+=("$1"); shift ;;
  esac
done
deess_options=("$@")

((${#positional[@]} == 2)) || fail_usage "give the input folder and the output folder"
[ -d "${positional[0]}" ] || fail_usage "not a folder: ${positional[0]}"
((resume == 0)) || [ -n "$joblog" ] || fail_usage "--resume-failed needs --joblog (the log says what failed)"
command -v parallel >/dev/null || { echo "deess-many: GNU parallel is not installed (scripts/install-deps.sh)" >&2; exit 2; }

# Absolute paths: the same names reach every host and every job's working folder.
in_dir="$(realpath -- "${positional[0]}")"
out_dir="$(realpath -m -- "${positional[1]}")"
case "$out_dir/" in "$in_dir"/*) fail_usage "the output folder is inside the input folder" ;; esac
mkdir -p "$out_dir"

# The kinds za-deess reads (by extension; it recognises the contents itself) and those it writes.
is_audio() {
  case "${1,,}" in
    *.wav|*.wave|*.bwf|*.rf64|*.w64|*.aif|*.aiff|*.aifc|*.caf|*.flac|*.ogg|*.oga|*.opus|*.mp3) return 0 ;;
  esac
  return 1
}
output_name() {
  local relative="${1#"$in_dir"/}" base ext
  base="${relative%.*}"
  ext="${relative##*.}"
  if [ -n "$format" ]; then
    ext="$format"
  else
    case "${ext,,}" in
      wav|aif|aiff|aifc|flac|ogg|opus|mp3) ;;
      *) ext="wav" ;;
    esac
  fi
  printf '%s/%s.%s' "$out_dir" "$base" "$ext"
}

# The list of jobs: input and output name in turn, NUL-separated (any byte but NUL may be in a
# name). --resume-failed knows jobs only by their number in the log, so the list a run starts with
# is kept beside its log and reused on resuming: files added to the tree since then cannot shift
# the numbers onto other files.
list=""
if [ -n "$joblog" ]; then
  list="$joblog.files"
  if ((resume)) && [ -f "$list" ]; then
    IFS= read -r -d '' first < "$list" || true
    case "$first" in
      "$in_dir"/*) ;;
      *) fail_usage "$list, the files of the run to resume, is of another input folder than $in_dir" ;;
    esac
    echo "deess-many: resuming the $(($(tr -cd '\0' < "$list" | wc -c) / 2)) files listed in $list" >&2
  else
    rm -f "$list"
  fi
else
  scratch="$(mktemp -d)"
  list="$scratch/files"
fi

if [ ! -f "$list" ]; then
  tmp_list="$list.new"
  : > "$tmp_list"
  count=0
  while IFS= read -r -d '' input; do
    is_audio "$input" || continue
    printf '%s\0%s\0' "$input" "$(output_name "$input")" >> "$tmp_list"
    count=$((count + 1))
  done < <(find "$in_dir" -type f -print0 | LC_ALL=C sort -z)
  mv "$tmp_list" "$list"
  echo "deess-many: $count audio files under $in_dir" >&2
fi

# The output tree's folders, made once here (on the shared filesystem every host sees them).
while IFS= read -r -d '' input && IFS= read -r -d '' output; do
  mkdir -p "$(dirname "$output")"
done < "$list"

# Without a log the list is only for this run: GNU parallel reads it through a descriptor, and the
# file is gone before parallel replaces this shell (no exit trap would run then).
if [ -n "${scratch:-}" ]; then
  exec 3< "$list"
  rm -rf "$scratch"
  list=/dev/fd/3
fi

parallel_options=(
  --will-cite          # no citation notice, whatever the user's home holds
  -0 -N2 -a "$list"    # two list entries a job: {1} the input, {2} the output
  -q                   # each word of the command is quoted for the (remote) shell as it is
  --halt never         # a damaged file fails alone; the others are rendered
  # A stopped job gets time to remove what it was writing: za-deess ends on TERM (status 130)
  # after deleting its temporary file; parallel's default sends KILL within 350 ms.
  --term-seq "TERM,10000,KILL,25"
)
((${#logins[@]})) && parallel_options+=("${logins[@]}")
[ -n "$jobs" ] && parallel_options+=(--jobs "$jobs")
[ -n "$joblog" ] && parallel_options+=(--joblog "$joblog")
((resume)) && parallel_options+=(--resume-failed)

# za-deess writes -o atomically (a hidden temporary file renamed into place): the output name is
# given to it, never made by a redirection here.
exec parallel "${parallel_options[@]}" "$za_deess" "${deess_options[@]}" -o '{2}' -- '{1}'
