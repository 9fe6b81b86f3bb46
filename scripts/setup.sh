#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the tree needs (run as root on Debian 12). Does nothing when they
# are all present already.
#   bash scripts/setup.sh          everything: build, tests, fuzzing, man pages, packages
#   bash scripts/setup.sh demo     only what scripts/demo.sh builds: the libraries and rctl
set -euo pipefail

demo=(
  build-essential cmake ninja-build pkg-config
  libevdev-dev libxcb1-dev libxcb-xtest0-dev   # pointer and key injection (uinput, XTest)
  x11proto-dev                                 # the X keysyms of the kernel's keys
)
packages=(
  "${demo[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth                                   # an X server for the pointer tests and demo
  clang libclang-rt-14-dev                     # libFuzzer for the keymap loader's fuzz targets
  scdoc man-db groff-base                      # man pages: written in scdoc, checked with man
  dpkg-dev file                                # Debian packages (cpack, dpkg-shlibdeps)
  python3                                      # the Python example for application writers
  lirc                                         # irw and irexec, the clients rctl lircd serves
)
case "${1:-all}" in
  all) ;;
  demo) packages=("${demo[@]}") ;;
  *) echo "setup.sh: say 'demo' or nothing (everything), not '$1'" >&2; exit 2 ;;
esac

# One query for all: quick when nothing is missing, as on every run after the first.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null |
            awk '$2 == "ii" { print $1 }')
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # lirc brings the remote-control daemon too; only its clients are wanted. While it installs,
  # a policy denies every service start (unless the machine has a policy of its own), and its
  # services are disabled afterwards, so no daemon runs or takes the clients' socket at boot.
  policy=/usr/sbin/policy-rc.d own_policy=
  if [[ " ${missing[*]} " == *" lirc "* && ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && own_policy=1
    trap '[ -z "$own_policy" ] || rm -f "$policy"' EXIT
  fi
  apt-get install -y --no-install-recommends "${missing[@]}"
  if [ -n "$own_policy" ]; then rm -f "$policy"; own_policy=; fi
  if [[ " ${missing[*]} " == *" lirc "* ]] && command -v systemctl >/dev/null; then
    for unit in lircd.socket lircd.service lircd-setup.service lircd-uinput.service \
                lircmd.service irexec.service; do
      systemctl disable --now "$unit" >/dev/null 2>&1 || true
    done
  fi
fi
