#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from the tree, with CPack's DEB generator, into build/packages:
#   libirremote0     the three libraries and the default keymap
#   libirremote-dev  headers, pkg-config files, the CMake package, irremote(3)
#   irremote-tools   rctl, its man pages and bash completion, keymap sources, the udev rule
# The build (in build/package) is optimised at -O3 (CMake's Release) and installs into /usr,
# without tests or benchmarks; warnings are errors unless IRR_WERROR=OFF is in the environment.
#   bash scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
dir=build/package
out=build/packages
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DIRR_WERROR="${IRR_WERROR:-ON}" \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_RPATH=ON -DIRR_DEBIAN_COPYRIGHT=ON -DIRR_BUILD_TESTS=OFF -DIRR_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"

rm -rf "$out"
mkdir -p "$out"
cpack --config "$dir/CPackConfig.cmake" -G DEB -B "$PWD/$dir/cpack" >"$dir/cpack.log" 2>&1 ||
  { cat "$dir/cpack.log" >&2; echo "package.sh: cpack failed (above)" >&2; exit 1; }
mv "$dir"/cpack/*.deb "$out"/
for deb in "$out"/*.deb; do
  echo "$deb: $(dpkg-deb -f "$deb" Package Version Depends | paste -sd' ')"
done
