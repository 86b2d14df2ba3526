# Drives the running program under a virtual X server: waits, its log, its windows and clicks.
# Sourced by scripts/screenshots and the tests that run the program itself; the caller sets
# XDG_CONFIG_HOME and defines fail().

# Waits up to $1 seconds until the command after it succeeds.
wait_for() {
	local seconds=$1
	shift
	for _ in $(seq $((seconds * 10))); do
		"$@" && return 0
		sleep 0.1
	done
	return 1
}

log=
find_log() { log=$(ls "$XDG_CONFIG_HOME"/KESTRO_Upgrade/upgradeLogs/*.txt 2>/dev/null | head -n 1) && [ -n "$log" ]; }
# Waits for the program's log file; $1 is the file of its own output, shown when there is none.
wait_for_log() { wait_for 20 find_log || fail "no log file: $(cat "$1")"; }
# Log lines are looked for after the mark, so a line from an earlier step does not count.
mark=0
mark_log() { mark=$(wc -l <"$log"); }
logged() { tail -n +$((mark + 1)) "$log" | grep -qF -- "$1"; }
wait_until_logged() { wait_for 20 logged "$1" || fail "waited in vain for the log line '$1'"; }

# The program's mapped top-level windows (main window, menus, dialogs), one id a line.
windows() {
	local id
	for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*("kestro-upgrade" "kestro-upgrade").*/\1/p'); do
		xwininfo -id "$id" | grep -q 'Map State: IsViewable' && echo "$id"
	done
}
window_count() { windows | wc -l; }
count_is() { [ "$(window_count)" = "$1" ]; }
# X Y W H of a window.
geometry() {
	xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
		/Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}

# Waits for the main window and sets main, the form's origin fx fy and the panel px py pw ph.
find_main_window() {
	wait_until_logged "select device:"
	wait_for 20 count_is 1 || fail "the main window is not shown"
	main=$(windows)
	local wx wy ww wh
	read -r wx wy ww wh <<<"$(geometry "$main")"
	# The frameless window draws its panel inside a margin for the shadow; the form (440x314) sits
	# at the panel's bottom, below the 30 pixel title bar.
	local form_w=440 form_h=314
	local margin=$(((ww - form_w) / 2))
	fx=$((wx + margin)) fy=$((wy + wh - margin - form_h))
	px=$fx py=$((fy - 30)) pw=$form_w ph=$((form_h + 30))
}

# Clicks at a point of the form.
click() {
	xdotool mousemove $((fx + $1)) $((fy + $2)) click 1
}
key() { xdotool key "$1"; }
