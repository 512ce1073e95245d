#!/usr/bin/env bash
# Installs the Debian package for real, checks that hosts and the shell find what it holds, removes
# it and checks that nothing of it is left. It changes the machine's installed packages (dpkg as
# root), so it never runs under ctest: only `./test.sh package` runs it, as CI does. It refuses to
# run where the package is already installed, and removes the package again however it ends.
#
#   tests/package/install-test.sh PACKAGE.deb ZA_SCAN
set -euo pipefail
deb="$(realpath "$1")"
scan="$(realpath "$2")"
limit=120 # seconds, for every program this test starts

name=$(timeout "$limit" dpkg-deb --field "$deb" Package)
version=$(timeout "$limit" dpkg-deb --field "$deb" Version)
uri="https://www.zembrot-audio.com/plugins/za-de-esser"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)

is_installed() { timeout "$limit" dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "ok installed"; }
if is_installed; then
  echo "install-test: $name is installed on this machine already; this test would replace it. Remove it first."
  exit 1
fi

# The user's own plug-in folders and settings play no part: a fresh home, no LV2_PATH.
home=$(mktemp -d)
installed_here=0
cleanup() {
  if [ "$installed_here" = 1 ] && is_installed; then
    timeout "$limit" "${sudo_cmd[@]}" dpkg --purge "$name" >/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"
unset LV2_PATH

fail() { echo "install-test: FAILED: $*"; exit 1; }
check() { echo "install-test: $*"; }

timeout "$limit" "${sudo_cmd[@]}" dpkg -i "$deb" >/dev/null
installed_here=1
is_installed || fail "dpkg -i did not install $name"
mapfile -t owned < <(timeout "$limit" dpkg -L "$name")
check "installed $name $version: ${#owned[@]} paths"

# A host's scan of the standard folders, through JUCE's VST3 and LV2 hosting.
# (lilv's warnings about the other bundles it meets on the way are kept for a failure.)
found=$(timeout "$limit" "$scan" vst3 lv2 2>"$home/scan.log")
grep -qxF "$(printf 'VST3\tZA De-Esser\tZembrot Audio\t%s\tFx|Dynamics\t/usr/lib/vst3/ZA De-Esser.vst3' "$version")" <<<"$found" \
  || fail "the VST3 scan did not find /usr/lib/vst3/ZA De-Esser.vst3; it found:"$'\n'"$found"$'\n'"$(cat "$home/scan.log")"
grep -qP "^LV2\tZA De-Esser\tZembrot Audio\t.*\t\Q$uri\E$" <<<"$found" \
  || fail "the LV2 scan did not find $uri; it found:"$'\n'"$found"$'\n'"$(cat "$home/scan.log")"
check "a host's scan finds the VST3 in /usr/lib/vst3 and the LV2 plug-in"

# lilv's own tools, as LV2 hosts see the system.
timeout "$limit" lv2ls | grep -qxF "$uri" || fail "lv2ls does not list $uri"
info=$(timeout "$limit" lv2info "$uri")
grep -qF "Bundle:            file:///usr/lib/lv2/ZA%20De-Esser.lv2/" <<<"$info" || fail "lv2info: not from /usr/lib/lv2:"$'\n'"$info"
grep -qF "Class:             Dynamics" <<<"$info" || fail "lv2info: not a dynamics plug-in:"$'\n'"$info"
check "lv2ls lists $uri, lv2info reads it from /usr/lib/lv2 as a dynamics plug-in"

# The command and its manual.
[ "$(command -v za-deess)" = /usr/bin/za-deess ] || fail "za-deess is not /usr/bin/za-deess"
timeout "$limit" za-deess --version 2>/dev/null | grep -qxF "za-deess $version" || fail "za-deess --version"
[ "$(timeout "$limit" man -w za-deess)" = /usr/share/man/man1/za-deess.1.gz ] || fail "man -w za-deess"
page=$(MANPAGER=cat MANWIDTH=80 timeout "$limit" man za-deess 2>/dev/null)
grep -q "za-deess - de-ess audio files with ZA De-Esser" <<<"$page" || fail "man za-deess:"$'\n'"$page"
grep -q -- "--threshold" <<<"$page" || fail "man za-deess lists no --threshold"
check "za-deess runs from /usr/bin; man za-deess shows its page"

# The Standalone: a command, an entry in the desktop's menu that desktop-file-validate accepts,
# with an icon in the sizes desktops look for, and a manual page.
[ "$(command -v za-de-esser)" = /usr/bin/za-de-esser ] || fail "the Standalone is not /usr/bin/za-de-esser"
desktop=/usr/share/applications/za-de-esser.desktop
[ -f "$desktop" ] || fail "no $desktop"
timeout "$limit" desktop-file-validate "$desktop" || fail "desktop-file-validate does not accept $desktop"
grep -qx "Exec=za-de-esser" "$desktop" || fail "$desktop does not start za-de-esser"
grep -qx "Icon=za-de-esser" "$desktop" || fail "$desktop names no za-de-esser icon"
for size in 16 24 32 48 64 128 256; do
  icon="/usr/share/icons/hicolor/${size}x${size}/apps/za-de-esser.png"
  [ "$(timeout "$limit" identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}" ] \
    || fail "no ${size}x${size} icon at $icon"
done
[ "$(timeout "$limit" man -w za-de-esser)" = /usr/share/man/man1/za-de-esser.1.gz ] || fail "man -w za-de-esser"
# Without a display it says why and ends (no crash, no hang).
standalone_status=0
standalone_message=$(DISPLAY= timeout "$limit" za-de-esser 2>&1) || standalone_status=$?
((standalone_status == 1)) && grep -q "no display" <<<"$standalone_message" \
  || fail "za-de-esser without a display: status $standalone_status, $standalone_message"
check "the Standalone runs as /usr/bin/za-de-esser; its menu entry, icons and manual page are there"

# The licence, as the package and the LV2 bundle state it, is the same.
grep -qx "License: GPL-3+" /usr/share/doc/"$name"/copyright || fail "the copyright file does not say GPL-3+"
grep -qF "doap:license <https://spdx.org/licenses/GPL-3.0-or-later>" "/usr/lib/lv2/ZA De-Esser.lv2/za-de-esser.ttl" \
  || fail "the LV2 bundle does not name GPL-3.0-or-later"
check "the copyright file and the LV2 bundle both name the GPL version 3 or later"

# Removal leaves nothing of the package: every file it brought, and every folder of its own, gone.
timeout "$limit" "${sudo_cmd[@]}" dpkg -r "$name" >/dev/null
status=$(timeout "$limit" dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null || true)
[[ "$status" == "un"* || -z "$status" ]] || fail "after dpkg -r, dpkg says '$status' (something kept, such as configuration files)"
left=()
for path in "${owned[@]}"; do
  if [ -d "$path" ]; then
    case "$path" in *"ZA De-Esser"* | *za-de-esser*) left+=("$path") ;; esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done
((${#left[@]} == 0)) || fail "left after dpkg -r: ${left[*]}"
installed_here=0
check "dpkg -r removed every file and folder of $name"
