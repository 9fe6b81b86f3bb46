#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A port the user may not open: rctl capture, simulate --port and scancodes say which group the
# port belongs to and how to join it, instead of a bare "Permission denied".
# Runs as root, acting as the user 'nobody', who is in no group of the port's.
# Usage: rctl_permission_test.sh RCTL
set -euo pipefail
rctl=$1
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
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$rctl" "$@" 2>&1 >/dev/null) ||
    status=$?
  if [ "$status" -ne "$want" ] || ! grep -qF -- "$text" <<<"$err"; then
    echo "rctl_permission_test: 'rctl $*' exited $status (want $want), said: $err" >&2
    failures=$((failures + 1))
  fi
}
advice="$port belongs to group '$group': join it (sudo usermod -aG $group \$USER) and log in again"
as_nobody 1 "cannot open $port: Permission denied; $advice" capture --port "$port" --count 1
as_nobody 1 "cannot open $port: Permission denied; $advice" simulate --port "$port" pause:1
as_nobody 1 "COM1 ($port): Permission denied; $advice" scancodes --count 1
[ "$failures" -eq 0 ] || exit 1
echo "rctl_permission_test: passed"
