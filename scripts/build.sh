#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds one flavour of the tree into build/<flavour>.
#   scripts/build.sh release            optimised with debug info, tests and benchmarks
#   scripts/build.sh asan               AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/build.sh tsan               ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-release}
args=(-G Ninja -DIRR_WERROR=ON)
case "$flavour" in
  release) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    args+=(-DCMAKE_BUILD_TYPE=Debug -DIRR_SANITIZE=address,undefined -DIRR_BUILD_BENCH=OFF) ;;
  tsan)    args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DIRR_SANITIZE=thread -DIRR_BUILD_BENCH=OFF) ;;
  *) echo "build.sh: unknown flavour '$flavour' (release, asan or tsan)" >&2; exit 2 ;;
esac

cmake -S . -B "build/$flavour" "${args[@]}" >/dev/null
cmake --build "build/$flavour" -j "$(nproc)"
