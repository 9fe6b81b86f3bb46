#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole chain on a simulated receiver: builds what it needs (the libraries, rctl and the
# keymaps, in build/demo; a moment on every run after the first), then, in runtime and
# configuration directories of its own (nothing of yours is read or changed), makes a simulated
# receiver on a pseudo-terminal and points COM1 at it; `rctl scancodes` opens the receiver
# driver first (the receiver runs in it, so its pointer events show), and `rctl monitor`, an
# application of the remote control driver, loads libravonel. A short session plays into the
# line: keys, a held key repeating, a mode-switch key changing what a key means, pointer motion,
# a click. It prints what the remote sends, the commands the application receives with their
# names, and the pointer's motion, and ends by itself.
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
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
  local line steps=0 status= quarter=0
  # Ninja prints one "[step/steps] what" line per step when its output is not a terminal. On a
  # terminal one line counts the steps; elsewhere (a log, CI) a line says each quarter done.
  while IFS= read -r line; do
    if [[ $line =~ ^build-status\ ([0-9]+)$ ]]; then
      status=${BASH_REMATCH[1]}
      continue
    fi
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      steps=${BASH_REMATCH[2]}
      if [ -t 1 ]; then
        printf '\r  building: step %d of %d ' "${BASH_REMATCH[1]}" "$steps"
      elif ((BASH_REMATCH[1] * 4 >= (quarter + 1) * steps && quarter < 3)); then
        quarter=$((BASH_REMATCH[1] * 4 / steps))
        echo "  building: step ${BASH_REMATCH[1]} of $steps after $((SECONDS - start)) s"
      fi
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
scancodes_pid= monitor_pid=
cleanup() {
  for pid in $monitor_pid $scancodes_pid; do kill "$pid" 2>/dev/null || true; done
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

# The session, as `rctl simulate` actions (see docs/rctl.md); the keys' names and commands are
# the default keymap's (keymaps/README.md).
cat > "$work/session.txt" <<'EOF'
key:05:250   pause:400        # digit 5
key:0c:1200  pause:400        # volume up, held: it repeats at its keymap's delays
key:0e:250   pause:400        # channel up: command 310 in the first mode, tv
key:25:250   pause:400        # music mode: a mode-switch key
key:0e:250   pause:400        # channel up again: command 407, "next", in music mode
move:right:1:400 pause:300    # pointer motion at speed levels 1 and 3
move:up:3:400    pause:300
click:left   pause:300        # a click
EOF

# Everything shown comes through one pipe, each line tagged with where it comes from: the
# remote (R), rctl scancodes (S), rctl monitor (M).
mkfifo "$work/lines"

# The simulated receiver waits for a line before it plays: the drivers must be open first.
coproc SIMULATOR { exec "$rctl" simulate --wait --linger 300 --script "$work/session.txt"; }
# Its descriptors, copied: the background readers below cannot use a coprocess's own.
exec 4<&"${SIMULATOR[0]}" 5>&"${SIMULATOR[1]}"
read -r first <&4
line=${first#simulated receiver on }
"$rctl" settings set COM1 "$line" >/dev/null

# rctl scancodes opens the receiver driver first: the receiver runs in it, and it shows the
# pointer events the receiver's tick makes. Then rctl monitor attaches as an application.
"$rctl" scancodes > >(exec sed -u 's/^/S /' >"$work/lines") &
scancodes_pid=$!
exec 3<"$work/lines"
tagged() {  # the next line, which must come from $1, without its tag
  local text
  IFS= read -t 30 -r text <&3 && [ "${text:0:2}" = "$1 " ] && printf '%s' "${text:2}"
}
opened=$(tagged S) || { echo "demo.sh: rctl scancodes could not open the driver" >&2; exit 1; }
where=$(tagged S)
"$rctl" monitor > >(exec sed -u 's/^/M /' >"$work/lines") &
monitor_pid=$!
attached=$(tagged M) ||
  { echo "demo.sh: rctl monitor could not attach the remote control driver" >&2; exit 1; }
device=$(tagged M)

echo "Pointer events go to the '$pointer' backend$([ "$pointer" = recorder ] && echo \
  ': they are shown, your pointer stays where it is (--pointer x11 moves it).')"
echo "simulated receiver on $line; COM1 points at it (in $IRR_CONFIG_DIR)"
echo "rctl scancodes: $opened"
echo "                $where"
echo "rctl monitor:   ${attached#rctl monitor: }"
echo "                $device"
echo
echo "  seconds  what the remote sent, and what the application and the pointer got"

# What the remote sends, as it sends it (its pauses left out).
{
  while IFS= read -r action; do
    [[ "$action" == pause* ]] || printf 'R %s\n' "$action"
  done <&4
} >"$work/lines" &

# Every line as it arrives, stamped with the time since the session began. The monitor's lines
# lose their device (there is one); of rctl scancodes only the pointer shows, a run of motion
# (events less than 0.1 s apart) as one line once it has ended.
show() {
  local start=${EPOCHREALTIME/./} moves=0 dx=0 dy=0 at= last=0 now text status rest
  local seconds kind cut=
  stamp() {
    local us=$((${EPOCHREALTIME/./} - start))
    printf '%9s' "$((us / 1000000)).$(printf '%03d' $((us / 1000 % 1000)))"
  }
  flush() {
    [ "$moves" -gt 0 ] && printf '%s    pointer moved %+d %+d in %d steps\n' "$at" "$dx" "$dy" "$moves"
    moves=0 dx=0 dy=0
  }
  while :; do
    status=0
    IFS= read -t 0.15 -r text <&3 || status=$?
    if [ "$status" -gt 128 ]; then
      # The time-out can fall while a line is being read: keep its start for the next read.
      cut+=$text
      [ -z "$cut" ] && flush  # quiet for a while: a run of motion has ended
      continue
    fi
    text=$cut$text cut=
    [ "$status" -eq 0 ] || break
    case "$text" in
      "R "*) flush; printf '           %s\n' "${text:2}" ;;
      "M monitor ended"*) flush; printf '           rctl monitor: %s\n' "${text:2}" ;;
      "M "*) flush; read -r seconds rest <<<"${text:2}"; printf '%s    %s\n' "$(stamp)" "${rest#device 0  }" ;;
      "S closed the driver"*) flush; printf '           rctl scancodes: %s\n' "${text:2}" ;;
      "S "*)
        read -r seconds kind rest <<<"${text:2}"
        [ "$kind" = pointer ] || continue   # keys show as the monitor's commands
        if [[ "$rest" =~ ^move\ ([-+][0-9]+)\ ([-+][0-9]+)$ ]]; then
          now=${EPOCHREALTIME/./}
          [ $(((now - last) / 1000)) -gt 100 ] && flush
          last=$now
          [ "$moves" -eq 0 ] && at=$(stamp)
          moves=$((moves + 1)) dx=$((dx + BASH_REMATCH[1])) dy=$((dy + BASH_REMATCH[2]))
        else
          flush; printf '%s    pointer %s\n' "$(stamp)" "$rest"
        fi ;;
    esac
  done
  flush
}
show &
shower=$!
exec 3<&-

echo >&5                 # play
wait "$SIMULATOR_PID" 2>/dev/null || true
kill -INT "$monitor_pid"
wait "$monitor_pid" || { echo "demo.sh: rctl monitor failed" >&2; exit 1; }
monitor_pid=
kill -INT "$scancodes_pid"
wait "$scancodes_pid" || { echo "demo.sh: rctl scancodes failed" >&2; exit 1; }
scancodes_pid=
wait "$shower"
exec 4<&- 5>&-
