#!/usr/bin/env bash
# The main job on a simulated receiver: builds the tree (installing what it needs) and runs
# `rctl demo`, which plays a receiver's byte stream into a pseudo-terminal that the receiver
# core reads like a serial port. Extra arguments go to `rctl demo` (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh release
exec build/release/tools/rctl/rctl demo "$@"
