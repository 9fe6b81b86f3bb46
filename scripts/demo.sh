#!/usr/bin/env bash
# The receiver driver at work on a simulated receiver: builds what it needs (the libraries, rctl
# and the keymaps, in build/demo; a moment on every run after the first), then, in runtime and
# configuration directories of its own (nothing of yours is read or changed), makes a simulated
# receiver on a pseudo-terminal, points COM1 at it, opens the driver with `rctl scancodes` and
# plays a short session into the line: keys, a held key, pointer motion at each speed level,
# clicks. It prints what the remote sends and what the driver produces, and ends by itself.
#
#   bash scripts/demo.sh [--pointer recorder|x11|uinput|auto]
#
# The driver's pointer events go to the recorder unless --pointer says otherwise, so the demo
# never moves your real pointer unless asked. IRR_DEMO_RCTL=PATH runs that rctl without building.
set -euo pipefail
cd "$(dirname "$0")/.."

pointer=recorder
while [ $# -gt 0 ]; do
  case "$1" in
    --pointer)
      [ $# -ge 2 ] || { echo "demo.sh: --pointer needs recorder, x11, uinput or auto" >&2; exit 2; }
      pointer=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option '$1'; try --help" >&2; exit 2 ;;
  esac
done
case "$pointer" in
  recorder|x11|uinput|auto) ;;
  *) echo "demo.sh: --pointer takes recorder, x11, uinput or auto, not '$pointer'" >&2; exit 2 ;;
esac

# Builds the libraries, rctl and the keymaps (no tests, benchmarks or man pages) in build/demo,
# showing one line of progress instead of the build log, which stays in build/demo/build.log.
build_for_demo() {
  local dir=build/demo
  local log=$dir/build.log start=$SECONDS
  mkdir -p "$dir"
  : >"$log"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIRR_BUILD_TESTS=OFF \
      -DIRR_BUILD_BENCH=OFF -DIRR_BUILD_MAN=OFF >>"$log" 2>&1 ||
      { cat "$log" >&2; echo "demo.sh: configuring the build failed (above)" >&2; exit 1; }
  fi
  local line steps=0 status=
  # Ninja prints one "[step/steps] what" line per step when its output is not a terminal.
  while IFS= read -r line; do
    if [[ $line =~ ^build-status\ ([0-9]+)$ ]]; then
      status=${BASH_REMATCH[1]}
      continue
    fi
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      steps=${BASH_REMATCH[2]}
      [ -t 1 ] && printf '\r  building: step %d of %d ' "${BASH_REMATCH[1]}" "$steps"
    fi
  done < <(cmake --build "$dir" --target rctl keymaps pembrix ravonel 2>&1; echo "build-status $?")
  [ -t 1 ] && printf '\r\033[K'
  if [ "$status" != 0 ]; then
    tail -n 30 "$log" >&2
    echo "demo.sh: the build failed; the whole log is in $log" >&2
    exit 1
  fi
  if [ "$steps" -eq 0 ]; then
    echo "  build/demo is up to date"
  else
    echo "  built in $((SECONDS - start)) s ($steps steps; the log is in $log)"
  fi
}

rctl=${IRR_DEMO_RCTL:-}
if [ -z "$rctl" ]; then
  echo "demo.sh: building the libraries, rctl and the keymaps in build/demo (a few minutes the" \
       "first time), then running the driver on a simulated receiver for about eight seconds"
  bash scripts/setup.sh demo
  build_for_demo
  rctl=build/demo/tools/rctl/rctl
else
  echo "demo.sh: running the driver on a simulated receiver for about eight seconds, with $rctl"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/irremote-demo.XXXXXX")
export IRR_RUNTIME_DIR="$work/runtime" IRR_CONFIG_DIR="$work/config"
scancodes_pid=
cleanup() {
  [ -n "$scancodes_pid" ] && kill "$scancodes_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The pointer backend the driver takes when it starts (a value `rctl settings` leaves alone).
mkdir -m 700 "$IRR_CONFIG_DIR"
cat > "$IRR_CONFIG_DIR/local_machine.reg" <<EOF
; Settings of the remote control driver, HKEY_LOCAL_MACHINE (the demo's own).
[HKEY_LOCAL_MACHINE\\Software\\Kestrova\\Tavirsona\\CurrentVersion\\Driver\\Platform]
"PointerBackend"="$pointer"
EOF

# The session, as `rctl simulate` actions (see docs/rctl.md).
cat > "$work/session.txt" <<'EOF'
key:05:250   pause:400        # a key pressed and let go
key:12:200   pause:400
key:20:1500  pause:400        # a held key: the receiver repeats its code all the while
move:right:0:400 pause:300    # pointer motion at speed levels 0 to 3
move:down:1:400  pause:300
move:left:2:400  pause:300
move:up:3:400    pause:300
click:left   pause:300        # clicks
click:right  pause:300
EOF

# The simulated receiver waits for a line before it plays: the driver must be open first.
coproc SIMULATOR { exec "$rctl" simulate --wait --linger 300 --script "$work/session.txt"; }
# Its descriptors, copied: the background readers below cannot use a coprocess's own.
exec 4<&"${SIMULATOR[0]}" 5>&"${SIMULATOR[1]}"
read -r first <&4
line=${first#simulated receiver on }
"$rctl" settings set COM1 "$line" >/dev/null

mkfifo "$work/driver"
"$rctl" scancodes >"$work/driver" &
scancodes_pid=$!
exec 3<"$work/driver"
read -r opened <&3 || { echo "demo.sh: rctl scancodes could not open the driver" >&2; exit 1; }
read -r where <&3

echo "Pointer events go to the '$pointer' backend$([ "$pointer" = recorder ] && echo \
  ': they are shown, your pointer stays where it is (--pointer x11 moves it)')."
echo "simulated receiver on $line; COM1 points at it (in $IRR_CONFIG_DIR)"
echo "rctl scancodes: $opened"
echo "                $where"
echo
echo "  seconds  what the driver produced                  what the remote sent"

# What the remote sends, on the right (its pauses left out).
{
  while IFS= read -r action; do
    [[ "$action" == pause* ]] || printf '%54s%s\n' '' "$action"
  done <&4
} &
printer=$!

# What the driver produces, on the left; a run of pointer motion (events less than 0.1 s
# apart) is shown as one line once it has ended.
show_driver() {
  local moves=0 dx=0 dy=0 at= last=0 ms
  flush() {
    [ "$moves" -gt 0 ] && printf '%s  pointer moved %+d %+d in %d steps\n' "$at" "$dx" "$dy" "$moves"
    moves=0 dx=0 dy=0
  }
  local status partial= text
  while :; do
    status=0
    IFS= read -t 0.15 -r text <&3 || status=$?
    if [ "$status" -gt 128 ]; then  # quiet for a while: a run of motion has ended
      partial+=$text               # what came of a line so far stays in `text`
      flush
      continue
    fi
    [ "$status" -eq 0 ] || break
    text=$partial$text partial=
    read -r stamp kind rest <<<"$text"
    if [ "$kind" = pointer ] && [[ "$rest" =~ ^move\ ([-+][0-9]+)\ ([-+][0-9]+)$ ]]; then
      ms=$((10#${stamp/./}))
      [ $((ms - last)) -gt 100 ] && flush
      last=$ms
      [ "$moves" -eq 0 ] && at=$(printf '%9s' "$stamp")
      moves=$((moves + 1)) dx=$((dx + BASH_REMATCH[1])) dy=$((dy + BASH_REMATCH[2]))
      continue
    fi
    flush
    printf '%s\n' "$text"
  done
  flush
}
show_driver &
shower=$!

echo >&5                 # play
wait "$SIMULATOR_PID" 2>/dev/null || true
wait "$printer" 2>/dev/null || true
kill -INT "$scancodes_pid"
wait "$scancodes_pid" || { echo "demo.sh: rctl scancodes failed" >&2; exit 1; }
scancodes_pid=
wait "$shower"
exec 3<&- 4<&- 5>&-
