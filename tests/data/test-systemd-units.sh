#!/usr/bin/env bash
# The shipped systemd units pass systemd-analyze verify, with their programs from this build.
# usage: test-systemd-units.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$1 source=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing (scripts/setup installs systemd)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for unit in "$source"/data/systemd/*; do
	sed "s|/usr/bin/|$bin/|g" "$unit" >"$work/$(basename "$unit")"
done
# Warnings are failures too: verify prints them and still exits 0.
out=$(cd "$work" && systemd-analyze verify --man=no ./*.service ./*.timer 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then
	echo "$out"
	exit 1
fi
echo "verified: $(cd "$work" && echo *)"
