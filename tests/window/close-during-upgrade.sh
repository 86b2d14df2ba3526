#!/usr/bin/env bash
# The program itself under a virtual X server, driven as a user would: a close signal during a
# firmware upgrade lets the camera finish, the log says why the close waited, and the program
# ends with exit code 0 once the upgrade is done.
#   close-during-upgrade.sh SIGNAL BIN_DIR SOURCE_DIR     (SIGNAL: INT, TERM or HUP)
set -euo pipefail
signal=$1 bin=$2 root=$3

fail() {
	echo "close-during-upgrade: $*" >&2
	[ -n "${log:-}" ] && [ -f "$log" ] && { echo "--- program log:" >&2; tail -n 40 "$log" >&2; }
	exit 1
}

work=$(mktemp -d)
pids=()
cleanup() {
	for pid in "${pids[@]}"; do
		kill "$pid" 2>/dev/null || true
	done
	rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" KESTRO_LOCK_DIR="$work/run"
export KESTRO_DEVSIM_SCENARIO="$root/devlib/scenarios/screenshots.json"
export KESTRO_DEVSIM_SOCKET="$work/devsim.sock" LANG=C.UTF-8
mkdir -p "$HOME/Downloads" "$XDG_CONFIG_HOME/KESTRO_Upgrade" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# shellcheck source=../../scripts/lib/drive-window.sh
. "$root/scripts/lib/drive-window.sh"

"$bin/kestro-fwserver" --catalog "$work/catalog" --port 0 >"$work/fwserver.log" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^listening on' "$work/fwserver.log" || fail "the release service did not start"
url=$(sed -n 's/^listening on //p' "$work/fwserver.log")
camera=KZR22110342
file=$(jq -r '[.releases[] | select(.kind == "firmware" and .product == "zorin")] | max_by(.version | split(".") | map(tonumber)) | .file' \
	"$work/catalog/catalog.json")
version=$("$bin/kestro-fwpack" --show "$work/catalog/$file" | sed -n 's/^version=//p')
[ -n "$version" ] || fail "no Zorin release in the sample catalog"
size=$(stat -c %s "$work/catalog/$file")
printf '[General]\nServerUrl=%s\nUpgradeTips=false\n' "$url" >"$XDG_CONFIG_HOME/KESTRO_Upgrade/global.ini"

"$bin/kestro-upgrade" --verbose >"$work/program.log" 2>&1 &
program=$!
pids+=($program)
wait_for_log "$work/program.log"
find_main_window
wait_until_logged "\"version\":\"$version\""

# Upgrade (320,123 100x36 in the form), both questions answered, the download's OK.
click 370 141
wait_for 10 count_is 2 || fail "the upgrade question did not open"
key Return
wait_until_logged "dir: "
key Return
wait_until_logged "start to download firmware and upgrade"
# The download reports received and total bytes; its dialog waits for OK at the end.
wait_until_logged "$size $size"
key Return
wait_until_logged "upgrade of $camera to $version started"

kill -"$signal" "$program"
wait_until_logged "close requested during an upgrade: the program closes when the upgrade ends"
status=0
wait "$program" || status=$?
[ "$status" = 0 ] || fail "exit code $status"
done_line=$(grep -nF "upgrade of $camera to $version done" "$log" | cut -d: -f1)
closed_line=$(grep -nF "delete WindowMain" "$log" | cut -d: -f1)
[ -n "$done_line" ] && [ -n "$closed_line" ] && [ "$done_line" -lt "$closed_line" ] ||
	fail "the window closed before the camera was written"
echo "close-during-upgrade: SIG$signal waited for the upgrade and ended with 0"
