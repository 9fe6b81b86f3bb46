#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the tree needs (run as root on Debian 12): exactly those that are
# missing, saying which; does nothing when they are all present already. apt's output goes to a
# log (build/setup.log); when apt fails, its own message and the log's tail are shown.
#   bash scripts/setup.sh          everything: build, tests, fuzzing, man pages, packages
#   bash scripts/setup.sh demo     only what scripts/demo.sh builds and runs
# IRR_SETUP_LOG=PATH puts the log elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=(
  build-essential cmake ninja-build pkg-config
  libevdev-dev libxcb1-dev libxcb-xtest0-dev   # pointer and key injection (uinput, XTest)
  x11proto-dev                                 # the X keysyms of the kernel's keys
  libncurses-dev                               # the screen of rctl keymap learn
)
packages=(
  "${demo[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev                                   # the X11 pointer and key tests read the server
  xvfb xauth                                   # an X server for the pointer tests and demo
  tmux                                         # a terminal for the test of rctl keymap learn
  clang libclang-rt-14-dev                     # libFuzzer for the keymap loader's fuzz targets
  scdoc man-db groff-base                      # man pages: written in scdoc, checked with man
  dpkg-dev file                                # Debian packages (cpack, dpkg-shlibdeps)
  python3                                      # the Python example for application writers
  lirc                                         # irw and irexec, the clients rctl lircd serves
  mmdebstrap                                   # a fresh Debian root for the new-machine test
)
case "${1:-all}" in
  all) ;;
  demo) packages=("${demo[@]}") ;;
  *) echo "setup.sh: say 'demo' or nothing (everything), not '$1'" >&2; exit 2 ;;
esac

# One query for all: quick when nothing is missing, as on every run after the first. dpkg-query
# exits 1 when a package it is asked about is not installed (or not known at all); that is an
# answer here, not a failure, so its status is not taken.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null ||
            true)
installed=$(awk '$2 == "ii" { sub(/:.*/, "", $1); print $1 }' <<<"$installed")
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

log=${IRR_SETUP_LOG:-build/setup.log}
mkdir -p "$(dirname "$log")"
: >"$log"
echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
echo "setup: apt's output goes to $log"

# Runs apt-get with its output in the log; on failure shows apt's error lines and the log's tail
# and ends the script with apt's status.
apt() {
  local status=0
  apt-get "$@" >>"$log" 2>&1 </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    echo "setup.sh: 'apt-get $*' failed (exit $status):" >&2
    tail -n 15 "$log" | sed 's/^/  /' >&2
    if [ "$(id -u)" -ne 0 ]; then
      echo "setup.sh: installing packages needs root; run this as root (or with sudo)" >&2
    fi
    echo "setup.sh: the whole log is in $log" >&2
    exit "$status"
  fi
}

export DEBIAN_FRONTEND=noninteractive
echo "setup: updating the package lists"
apt update
# lirc brings the remote-control daemon too; only its clients are wanted. While it installs,
# a policy denies every service start (unless the machine has a policy of its own), and its
# services are disabled afterwards, so no daemon runs or takes the clients' socket at boot.
policy=/usr/sbin/policy-rc.d own_policy=
if [[ " ${missing[*]} " == *" lirc "* && ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && own_policy=1
  trap '[ -z "$own_policy" ] || rm -f "$policy"' EXIT
fi
echo "setup: installing (a few minutes on a new machine)"
apt install -y --no-install-recommends "${missing[@]}"
if [ -n "$own_policy" ]; then rm -f "$policy"; own_policy=; fi
if [[ " ${missing[*]} " == *" lirc "* ]] && command -v systemctl >/dev/null; then
  for unit in lircd.socket lircd.service lircd-setup.service lircd-uinput.service \
              lircmd.service irexec.service; do
    systemctl disable --now "$unit" >/dev/null 2>&1 || true
  done
fi
echo "setup: installed ${#missing[@]} packages"
