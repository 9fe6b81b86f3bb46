#!/usr/bin/env bash
# Runs every test: the release build, the AddressSanitizer + UndefinedBehaviorSanitizer build,
# the threaded tests under ThreadSanitizer, and a minute of fuzzing of the keymap loader and the
# message ring.
# Installs what it needs first.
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

echo "== fuzzing the keymap loader and source reader, and the message ring (bounded)"
bash scripts/fuzz.sh 60

echo "== thread sanitizer (threaded tests)"
bash scripts/build.sh tsan
# ThreadSanitizer cannot map its shadow memory with the large address-space randomisation of
# newer kernels; run without randomisation where the kernel allows it.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R); fi
"${run[@]}" ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threaded
