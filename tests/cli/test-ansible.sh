#!/usr/bin/env bash
# The Ansible module and the example playbook on three simulated rooms on localhost, each with its
# own user folder, cameras and runtime folder: --check changes no camera, the first run changes
# the rooms that need it, a second run (the cameras as the first left them) changes none, and a
# failing room stops the rollout after its wave. With the organisation's key handed out, rooms
# refuse an unapproved release and install it once approved.
# Usage: test-ansible.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$1
src=$2
work=$(mktemp -d)
server=
cleanup() {
	[ -n "$server" ] && kill "$server" 2>/dev/null
	rm -rf "$work"
}
trap cleanup EXIT
fail() {
	echo "FAIL: $*" >&2
	exit 1
}

"$bin/kestro-fwserver" --port 0 --catalog "$work/catalog" >"$work/server.out" 2>&1 &
server=$!
for _ in $(seq 100); do
	url=$(sed -n 's/^listening on //p' "$work/server.out")
	[ -n "$url" ] && break
	sleep 0.2
done
[ -n "$url" ] || fail "the release service did not start: $(cat "$work/server.out")"

# room NAME VERSION [FAULTS-JSON]: the room's cameras, one Zorin, remembered in its devsim-state.
room() {
	local home=$work/$1
	mkdir -p "$home/.config/KESTRO_Upgrade" "$home/run"
	chmod 700 "$home/run"
	printf '[General]\nServerUrl=%s\n' "$url" >"$home/.config/KESTRO_Upgrade/global.ini"
	printf '{"timing": {"plugMs": 5, "restartMs": 30, "upgradeMs": 200}, "cameras": [{"sn": "KZR-%s", "product": "Zorin", "version": "%s", "faults": %s}]}\n' \
		"$1" "$2" "${3:-{\}}" >"$home/scenario.json"
}

# air_room NAME BATTERY: the room's camera is a ZorinAir at 1.0.4.0 with this much battery.
air_room() {
	room "$1" 1.0.4.0
	printf '{"timing": {"plugMs": 5, "restartMs": 30, "copyMs": 200}, "cameras": [{"sn": "KZA-%s", "product": "ZorinAir", "version": "1.0.4.0", "mode": "mtp", "battery": %s, "sd": true, "sdTotal": 3200, "sdFree": 2140}]}\n' \
		"$1" "$2" >"$work/$1/scenario.json"
}

# inventory ROOM...: the rooms in this order.
inventory() {
	echo "meeting_rooms:"
	echo "  hosts:"
	for name in "$@"; do
		local home=$work/$name
		cat <<YAML
    $name:
      ansible_connection: local
      ansible_python_interpreter: /usr/bin/python3
      kestroctl: $bin/kestroctl
      kestro_trust_dir: $home/etc
      kestro_environment:
        HOME: $home
        XDG_CONFIG_HOME: $home/.config
        XDG_RUNTIME_DIR: $home/run
        KESTRO_LOCK_DIR: $home/run
        KESTRO_DEVSIM_SCENARIO: $home/scenario.json
        KESTRO_DEVSIM_SOCKET: $home/run/devsim.sock
        KESTRO_DEVSIM_STATE: $home/devsim-state
        KESTRO_SYSTEM_CONFIG_DIR: $home/etc
YAML
	done
}

# playbook INVENTORY [ansible-playbook options]: the recap in $work/recap; the exit code.
playbook() {
	local inventory=$1
	shift
	set +e
	ANSIBLE_LIBRARY=$src/contrib/ansible/library ANSIBLE_NOCOLOR=1 ANSIBLE_HOST_KEY_CHECKING=0 \
		ANSIBLE_LOCAL_TEMP=$work/ansible-tmp ANSIBLE_REMOTE_TEMP=$work/ansible-tmp \
		ansible-playbook -i "$inventory" "$src/contrib/ansible/playbook.yml" "$@" >"$work/out" 2>&1
	local code=$?
	set -e
	sed -n '/PLAY RECAP/,$p' "$work/out" >"$work/recap"
	return $code
}

# recap ROOM FIELD VALUE: the room's recap line has FIELD=VALUE.
recap() {
	grep -Eq "^$1 +: .*\b$2=$3\b" "$work/recap" || fail "$1: expected $2=$3 in: $(cat "$work/out")"
}

history_lines() {
	local file=$work/$1/.config/KESTRO_Upgrade/history.jsonl
	[ -f "$file" ] && wc -l <"$file" || echo 0
}

room room1 2.1.0.5
room room2 2.2.0.1
room room3 2.1.0.5
inventory room1 room2 room3 >"$work/rooms.yml"

# The facts script gives the room's cameras as one JSON document.
HOME=$work/room2 XDG_CONFIG_HOME=$work/room2/.config XDG_RUNTIME_DIR=$work/room2/run KESTRO_LOCK_DIR=$work/room2/run \
	KESTRO_DEVSIM_STATE=$work/room2/devsim-state KESTRO_DEVSIM_SCENARIO=$work/room2/scenario.json KESTRO_DEVSIM_SOCKET=$work/room2/run/devsim.sock PATH="$bin:$PATH" \
	"$src/contrib/ansible/facts.d/kestro.fact" >"$work/facts.json"
python3 -c 'import json, sys; assert json.load(open(sys.argv[1]))["cameras"][0]["serial"] == "KZR-room2"' "$work/facts.json" ||
	fail "facts: $(cat "$work/facts.json")"
echo "ok: the facts script lists the cameras"

playbook "$work/rooms.yml" --check || fail "--check run: $(cat "$work/out")"
recap room1 changed 1
recap room2 changed 0
recap room3 changed 1
for name in room1 room2 room3; do
	[ "$(history_lines $name)" -eq 0 ] || fail "--check changed a camera in $name"
done
echo "ok: --check reports what would change and changes nothing"

# The policy comes from kestro_policy; one that room1 already meets changes nothing there.
playbook "$work/rooms.yml" --check -e '{"kestro_policy": {"schema": 1, "products": {"Zorin": "2.1.0.0"}}}' ||
	fail "--check with kestro_policy: $(cat "$work/out")"
recap room1 changed 0
echo "ok: the policy is taken from kestro_policy"

# Check mode fails a room whose camera the run would refuse, naming the camera and the reason.
air_room room4 12
inventory room1 room4 >"$work/air.yml"
if playbook "$work/air.yml" --check -e '{"kestro_waves": ["100%"], "kestro_max_fail_percentage": 100}'; then
	fail "check mode passed a room the run would refuse"
fi
recap room1 failed 0
recap room4 failed 1
grep -q "KZA-room4  ZorinAir  1.0.4.0 -> 1.1.0.0  would-refuse: battery 12 %, needs 25 %" "$work/out" ||
	fail "no reason for room4 in: $(cat "$work/out")"
[ "$(history_lines room4)" -eq 0 ] || fail "--check changed room4's camera"
echo "ok: check mode fails a room whose camera would be refused"

playbook "$work/rooms.yml" || fail "first run: $(cat "$work/out")"
recap room1 changed 1
recap room2 changed 0
recap room3 changed 1
[ "$(history_lines room1)" -gt 0 ] || fail "room1 has no history"
echo "ok: the first run changes the rooms that need it"

# The rooms' simulated cameras remember the first run's upgrades.
playbook "$work/rooms.yml" || fail "second run: $(cat "$work/out")"
for name in room1 room2 room3; do
	recap $name changed 0
done
echo "ok: the second run changes nothing"

room room1 2.1.0.5 '{"upgradeFailAt": 40}'
room room2 2.1.0.5
room room3 2.1.0.5
rm -rf "$work"/room*/.config/KESTRO_Upgrade/history.jsonl "$work"/room*/devsim-state
inventory room1 room2 room3 >"$work/rooms.yml"
if playbook "$work/rooms.yml" -e '{"kestro_waves": [1, 1, 1], "kestro_max_fail_percentage": 0}'; then
	fail "a failing room did not fail the rollout"
fi
recap room1 failed 1
grep -Eq "KZR-room1  Zorin  2.1.0.5 -> 2.2.0.1  failed at [0-9]+ %" "$work/out" || fail "room1's msg names no camera: $(cat "$work/out")"
for name in room2 room3; do
	[ "$(history_lines $name)" -eq 0 ] || fail "$name was upgraded after room1 failed its wave"
done
echo "ok: a failing room stops the rollout after its wave"

# last_error ROOM: the error code of the room's last history line.
last_error() {
	tail -n 1 "$work/$1/.config/KESTRO_Upgrade/history.jsonl" | python3 -c 'import json, sys; print(json.load(sys.stdin).get("error", {}).get("code", ""))'
}

"$bin/kestro-fwserver" keygen "$work/org" >/dev/null || fail "keygen"
room room1 2.1.0.5
room room2 2.1.0.5
rm -rf "$work"/room*/.config/KESTRO_Upgrade/history.jsonl "$work"/room*/devsim-state
inventory room1 room2 >"$work/rooms.yml"
trust=(-e "kestro_trusted_key=$work/org.pub" -e '{"kestro_waves": ["100%"], "kestro_max_fail_percentage": 100}')
if playbook "$work/rooms.yml" "${trust[@]}"; then
	fail "rooms requiring signatures installed an unapproved release"
fi
for name in room1 room2; do
	[ -f "$work/$name/etc/trusted-keys.d/org.pub" ] || fail "$name did not get the key: $(cat "$work/out")"
	grep -qx 'Require=true' "$work/$name/etc/trust.ini" || fail "$name does not require signatures"
	[ "$(last_error $name)" = unsigned ] || fail "$name: expected an unsigned refusal: $(cat "$work/out")"
done
"$bin/kestro-fwserver" approve --catalog "$work/catalog" --key "$work/org.key" Zorin 2.2.0.1 >/dev/null || fail "approve"
playbook "$work/rooms.yml" "${trust[@]}" || fail "approved run: $(cat "$work/out")"
recap room1 changed 1
recap room2 changed 1
echo "ok: the rooms trust the organisation's key and install only what it approved"
