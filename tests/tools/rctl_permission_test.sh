#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A port the user may not open: rctl capture, simulate --port and scancodes lead with the fix
# (which group to join, the command), instead of a bare "Permission denied"; rctl ports lists
# the port as one the user may not open, without trying it.
# Runs as root, acting as the user 'nobody', who is in no group of the port's.
# Usage: rctl_permission_test.sh RCTL LIBRAVONEL
set -euo pipefail
rctl=$1
ravonel=$2
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
  echo "rctl_permission_test: skipped: needs root, setpriv and the user nobody to act as a user" \
       "without the port's group"
  exit 0
fi
group=$(getent group dialout >/dev/null && echo dialout || echo root)

work=$(mktemp -d /tmp/rctl-permission.XXXXXX)   # /tmp: nobody must reach it
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# rctl and the libraries of its build tree, copied where nobody can reach them: the build tree
# may lie below a directory closed to other users.
mkdir -m 755 "$work/bin" "$work/lib"
cp "$rctl" "$work/bin/rctl"
ldd "$rctl" | awk '$3 ~ /^\// { print $3 }' | while read -r lib; do
  case "$lib" in /lib/* | /usr/*) ;; *) cp "$lib" "$work/lib/" ;; esac
done
# libravonel is loaded, not linked: found through LD_LIBRARY_PATH as an installed one would be.
cp "$ravonel" "$work/lib/$(basename "$ravonel")"
ln -s "$(basename "$ravonel")" "$work/lib/libravonel.so.0"
chmod -R a+rX "$work/bin" "$work/lib"
rctl=$work/bin/rctl
port=$work/ttyFAKE
: >"$port"
chown root:"$group" "$port"
chmod 660 "$port"
mkdir -m 700 "$work/config" "$work/run"
chown nobody "$work/config" "$work/run"
printf '[HKEY_LOCAL_MACHINE\\System\\SerialPorts]\n"COM1"="%s"\n' "$port" >"$work/config/local_machine.reg"
chown nobody "$work/config/local_machine.reg"

failures=0
as_nobody() { # expected exit status, text stderr must hold, rctl arguments...
  local want=$1 text=$2 status=0 err
  shift 2
  err=$(env HOME="$work" IRR_CONFIG_DIR="$work/config" IRR_RUNTIME_DIR="$work/run" \
        LD_LIBRARY_PATH="$work/lib" \
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$rctl" "$@" 2>&1) ||
    status=$?
  if [ "$status" -ne "$want" ] || [[ $err != *"$text"* ]]; then
    echo "rctl_permission_test: 'rctl $*' exited $status (want $want), said: $err" >&2
    failures=$((failures + 1))
  fi
}
# The fix leads, in the first line of the error; the port and the system's reason follow.
fix="join group '$group' to open $port: sudo usermod -aG $group \$USER, then log in again"
as_nobody 1 "rctl capture: $fix
  cannot open $port: Permission denied" capture --port "$port" --count 1
as_nobody 1 "rctl simulate: $fix
  cannot open $port: Permission denied" simulate --port "$port" pause:1
as_nobody 1 "rctl scancodes: $fix
rctl scancodes: cannot open the driver" scancodes --count 1
# The default socket belongs to root: an ordinary user is told the socket option and the unit.
as_nobody 1 "rctl lircd: as yourself, listen in your runtime directory: rctl lircd --socket \$XDG_RUNTIME_DIR/lirc/lircd, or the user unit: systemctl --user enable --now rctl-lircd" lircd --count 1
# rctl ports lists the device and does not try it. Its list comes from a directory standing in
# for /sys and /dev: the fake port is no terminal the kernel would list.
mkdir -p "$work/root/sys/class/tty/ttyS7/device" "$work/root/dev"
ln -s "$port" "$work/root/dev/ttyS7"
chmod -R a+rX "$work/root"
export RCTL_DEVICE_ROOT=$work/root
as_nobody 1 "$work/root/dev/ttyS7: group $group, you may not open it; not tried: join group '$group' to open $work/root/dev/ttyS7" ports
[ "$failures" -eq 0 ] || exit 1
echo "rctl_permission_test: passed"
