#!/usr/bin/env bash
# Runs a test as a Wayland client of a headless weston of its own: a private runtime folder and
# socket, weston stopped at the end. A weston that does not come up fails the test.
set -euo pipefail

runtime=$(mktemp -d "${TMPDIR:-/tmp}/ks-weston.XXXXXX")
chmod 700 "$runtime"
socket=wayland-ks
log=$runtime/weston.log

XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
	--log="$log" &
weston=$!
stop() {
	kill "$weston" 2>/dev/null || true
	wait "$weston" 2>/dev/null || true
	rm -rf "$runtime"
}
trap stop EXIT

for _ in $(seq 100); do
	[ -S "$runtime/$socket" ] && break
	if ! kill -0 "$weston" 2>/dev/null; then
		echo "run-on-weston: weston did not start" >&2
		cat "$log" >&2
		exit 1
	fi
	sleep 0.1
done
if [ ! -S "$runtime/$socket" ]; then
	echo "run-on-weston: no weston socket after 10 s" >&2
	cat "$log" >&2
	exit 1
fi

export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
"$@"
