#!/usr/bin/env bash
# Installs the Debian packages the tree needs (run as root on Debian 12). Does nothing when they
# are all present already.
#   bash scripts/setup.sh          everything: build, tests, fuzzing, man pages, packages
#   bash scripts/setup.sh demo     only what scripts/demo.sh builds: the libraries and rctl
set -euo pipefail

demo=(
  build-essential cmake ninja-build pkg-config
  libevdev-dev libxcb1-dev libxcb-xtest0-dev   # pointer injection (uinput, XTest)
)
packages=(
  "${demo[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth                                   # an X server for the pointer tests and demo
  clang libclang-rt-14-dev                     # libFuzzer for the keymap loader's fuzz targets
  scdoc man-db groff-base                      # man pages: written in scdoc, checked with man
  dpkg-dev file                                # Debian packages (cpack, dpkg-shlibdeps)
  python3                                      # the Python example for application writers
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
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
