#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/demo.sh run with a built rctl (no setup, no build): it ends by itself, shows the whole
# chain (keys as the application's commands with their names, a held key repeating, a mode-switch
# key changing what a key means, the pointer moving and clicking), and touches no settings or
# runtime files of the person running it. Usage: demo_test.sh RCTL
set -euo pipefail
rctl=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
home=$(mktemp -d "${IRR_TEST_TMP:-/tmp}/demo-home.XXXXXX")
trap 'rm -rf "$home"' EXIT

# A person's directories: the demo must leave them empty.
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
export IRR_CONFIG_DIR="$home/irr-config" IRR_RUNTIME_DIR="$home/irr-run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"

out=$(IRR_DEMO_RCTL="$rctl" timeout 120 bash "$here/scripts/demo.sh")
echo "$out"

fail() { echo "demo_test: $*" >&2; exit 1; }
expect() { grep -qE -- "$1" <<<"$out" || fail "no line matching '$1'"; }
count() { grep -cE -- "$1" <<<"$out" || true; }
expect "^Pointer events go to the 'recorder' backend"
expect "pointer backend recorder: "
expect "^rctl monitor: +attached as process [0-9]+ in slot 0; commands in every mode"
for phase in pressed released; do
  expect "key 0x05 digit 5 +command 105 +$phase$"
  expect "key 0x0c volume up +command 300 +$phase$"
  expect "key 0x0e channel up +command 310 +$phase$"   # tv, the first mode
  expect "key 0x25 music mode +command 2 \(mode music\) $phase$"
  expect "key 0x0e channel up +command 407 +$phase$"   # the same key in music mode
done
[ "$(count "command 300 +repeat$")" -ge 3 ] || fail "the held key did not repeat"
expect "mode 2 \(music\) by its key"
expect "pointer moved \+[0-9]+ \+0 in"   # right
expect "pointer moved \+0 -[0-9]+ in"    # up
expect "pointer left down"
expect "pointer left up"
expect "rctl monitor: monitor ended after [0-9]+ notices"
expect "rctl scancodes: closed the driver after [0-9]+ lines"
[ "$(count "pressed$")" -eq 5 ] || fail "a key was pressed more than once"
leftovers=$(find "$home" -mindepth 2 | head -5)
[ -z "$leftovers" ] || fail "the demo left files behind: $leftovers"
echo "demo_test: passed"
