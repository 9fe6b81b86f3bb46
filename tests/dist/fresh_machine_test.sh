#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's main command on a new machine: a minimal Debian 12 root (mmdebstrap, minbase plus
# git), a clone of the committed tree in it, and `bash scripts/demo.sh` run there as root, which
# must install what it needs, build, and show the whole story: a command pressed, a repeat, a mode
# change and pointer motion. The root runs in a private mount namespace with its own /proc, /sys,
# /dev and /tmp; nothing stays mounted after, and the root is removed.
#
# The base root is made once and kept as a tarball outside the tree (IRR_FRESH_ROOT_TAR, default
# /var/tmp/irremote-fresh-bookworm.tar), so later runs unpack it in seconds. Needs root. When
# Debian's archive cannot be reached, the test says so and is skipped: nothing else depends on
# the network.
# Usage: tests/dist/fresh_machine_test.sh   (from scripts/test.sh)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
tar_file=${IRR_FRESH_ROOT_TAR:-/var/tmp/irremote-fresh-bookworm.tar}

skip() { echo "fresh_machine_test: skipped: $*"; exit 0; }
fail() { echo "fresh_machine_test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "making a Debian root and entering it needs root"
git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null ||
  skip "$source_dir is not a git clone: there is no committed tree to clone"
command -v unshare >/dev/null || skip "unshare is not installed"

work=$(mktemp -d /var/tmp/irremote-fresh.XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT

# Is the archive there? Fetching this machine's own package lists, with a bounded wait and every
# failed fetch taken as an error, tells.
if ! timeout 180 apt-get update -q --error-on=any >"$work/probe.log" 2>&1; then
  skip "Debian's archive cannot be reached: $(grep -m1 -E '^(E|W|Err):' "$work/probe.log" ||
    tail -n 1 "$work/probe.log")"
fi

start=$SECONDS
if [ ! -s "$tar_file" ]; then
  if ! command -v mmdebstrap >/dev/null; then
    echo "fresh_machine_test: installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap \
      >"$work/mmdebstrap-install.log" 2>&1 ||
      { tail -n 15 "$work/mmdebstrap-install.log" >&2; fail "mmdebstrap could not be installed"; }
  fi
  echo "fresh_machine_test: making the base Debian 12 root (once; kept in $tar_file)"
  mmdebstrap --quiet --format=tar --variant=minbase --include=ca-certificates,git bookworm \
    "$tar_file.part" \
    >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 15 "$work/mmdebstrap.log" >&2; rm -rf "$tar_file.part"; fail "mmdebstrap failed"; }
  mv "$tar_file.part" "$tar_file"
  echo "fresh_machine_test: base root made in $((SECONDS - start)) s"
fi

root=$work/root
mkdir "$root"
tar -xf "$tar_file" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q "$source_dir" "$root/root/project"
commit=$(git -C "$root/root/project" rev-parse --short HEAD)
echo "fresh_machine_test: bash scripts/demo.sh in a fresh root, from a clone of $commit"

# The demo as a new user runs it: as root, in a clean environment, without a terminal.
# Its output shows as it comes (a line per stage) and is kept for the checks below.
start=$SECONDS
set +o pipefail
unshare --mount --propagation private bash -c '
  set -e
  root=$1
  mount -t proc proc "$root/proc"
  mount -t sysfs sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/project && exec bash scripts/demo.sh </dev/null"
' fresh_machine_test "$root" 2>&1 | tee "$work/demo.out" | sed -u 's/^/  | /'
status=${PIPESTATUS[0]}
set -o pipefail
seconds=$((SECONDS - start))
[ "$status" -eq 0 ] || fail "the demo exited $status on a fresh root after $seconds s (its output above)"

# The story, each part by the words the demo prints for it.
want=(
  'command 105 +pressed'           # a key's command
  'command 300 +repeat'            # a held key repeating
  'mode 2 \(music\) by its key'    # a mode-switch key
  'command 407 +pressed'           # the same key meaning something else in the new mode
  'pointer moved [-+][0-9]+ [-+][0-9]+ in [0-9]+ steps'
  'pointer left down'
)
for pattern in "${want[@]}"; do
  grep -qE -- "$pattern" "$work/demo.out" || fail "the demo's output lacks '$pattern' (above)"
done
echo "fresh_machine_test: passed: the demo installed, built and ran on a fresh Debian 12 root" \
     "in $seconds s"
