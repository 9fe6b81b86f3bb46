#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (run as root on Debian 12).
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libevdev-dev libxcb1-dev libxcb-xtest0-dev   # pointer injection (uinput, XTest)
  xvfb xauth                                   # an X server for the pointer tests and demo
  clang libclang-rt-14-dev                     # libFuzzer for the keymap loader's fuzz targets
  python3                                      # the Python example for application writers
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
