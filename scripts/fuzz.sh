#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets (the keymap loader, the keymap source reader, the remote replay, the
# message ring) with clang, libFuzzer and AddressSanitizer (plus UndefinedBehaviorSanitizer) into
# build/fuzz, and runs them for a bounded time.
#   scripts/fuzz.sh [SECONDS]   total running time, shared by the targets (default 90)
# Needs clang and libclang-rt-14-dev (libFuzzer's runtime). Exits non-zero when a target finds a
# crash; the input that caused it is kept in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-90}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 3)); then
  echo "fuzz.sh: give the running time in whole seconds, at least 3 (got '$seconds')" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing; install clang and libclang-rt-14-dev" >&2
  exit 1
fi

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIRR_SANITIZE=address,undefined -DIRR_FUZZ=ON -DIRR_WERROR=ON \
  -DIRR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target keymap_load_fuzz keymap_source_fuzz remote_replay_fuzz ring_fuzz \
  -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
seeds=tests/remote/fuzz/seeds
mkdir -p "$build/artifacts"
run() { # target's directory in the build, target, seconds, largest input, seed directories...
  local dir=$1 target=$2 time=$3 max_len=$4
  shift 4
  local corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target for ${time}s"
  "$build/$dir/$target" -max_total_time="$time" -max_len="$max_len" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$corpus" "$@"
}
# The ring takes a quarter (at most 30 s); of the rest the keymap loader takes half, the source
# reader and the remote replay a quarter each.
ring=$((seconds / 4 > 30 ? 30 : seconds / 4))
ring=$((ring < 1 ? 1 : ring))
rest=$((seconds - ring))
quarter=$((rest / 4 > 0 ? rest / 4 : 1))
# Inputs are at most 4 kB, except for the source reader: its generated seed is a 120 kB line of
# nested tables (tests/remote/fuzz/CMakeLists.txt), and depth hides in long lines.
run tests/remote/fuzz keymap_load_fuzz $((rest - 2 * quarter > 0 ? rest - 2 * quarter : 1)) 4096 \
  "$seeds/load"
run tests/remote/fuzz keymap_source_fuzz "$quarter" 131072 "$seeds/source" keymaps \
  "$build/tests/remote/fuzz/seeds/source"
run tests/remote/fuzz remote_replay_fuzz "$quarter" 4096 "$seeds/replay" tests/remote/replay
run tests/platform/messaging/fuzz ring_fuzz "$ring" 4096 tests/platform/messaging/fuzz/seeds/ring
