#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test: the release build (with the man pages, rctl's help and completion, and the
# install into a temporary prefix), the AddressSanitizer + UndefinedBehaviorSanitizer build, the
# threaded tests under ThreadSanitizer, a minute and a half of fuzzing (keymap loader, keymap
# source reader, remote replay, message ring), and, as root, the Debian packages built (at -O3,
# warnings as errors), installed, tried and purged, and the README's demo run on a fresh Debian 12
# root. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "== release build"
bash scripts/build.sh release
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== address and undefined-behaviour sanitizers"
bash scripts/build.sh asan
ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== fuzzing the keymap loader and source reader, the remote replay and the message ring"
bash scripts/fuzz.sh 90

echo "== thread sanitizer (threaded tests)"
bash scripts/build.sh tsan
# ThreadSanitizer cannot map its shadow memory with the large address-space randomisation of
# newer kernels; run without randomisation where the kernel allows it.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R); fi
"${run[@]}" ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threaded

echo "== Debian packages, built at -O3 with warnings as errors: installed, tried, purged (root only)"
bash tests/dist/package_test.sh

echo "== the README's demo on a fresh Debian 12 root (root only; skipped without Debian's archive)"
bash tests/dist/fresh_machine_test.sh
