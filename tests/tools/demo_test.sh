#!/usr/bin/env bash
# scripts/demo.sh run with a built rctl (no setup, no build): it ends by itself, shows what the
# driver produced for every kind of action, and touches no settings or runtime files of the
# person running it. Usage: demo_test.sh RCTL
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
expect "^Pointer events go to the 'recorder' backend"
expect "pointer backend recorder: "
for key in 05 12 20; do
  expect "key 0x$key pressed  \(word 80$key, device 0\)"
  expect "key 0x$key released \(word 00$key, device 0\)"
done
expect "pointer moved \+[0-9]+ \+0 in"   # right
expect "pointer moved \+0 \+[0-9]+ in"   # down
expect "pointer moved -[0-9]+ \+0 in"    # left
expect "pointer moved \+0 -[0-9]+ in"    # up
for button in left right; do
  expect "pointer $button down"
  expect "pointer $button up"
done
expect "^closed the driver after [0-9]+ lines"
[ "$(grep -c "pressed" <<<"$out")" -eq 3 ] || fail "a key was pressed more than once"
leftovers=$(find "$home" -mindepth 2 | head -5)
[ -z "$leftovers" ] || fail "the demo left files behind: $leftovers"
echo "demo_test: passed"
