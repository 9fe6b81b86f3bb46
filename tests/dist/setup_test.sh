#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/setup.sh against stand-ins for dpkg-query and apt-get on PATH that behave as the real
# ones do: the query prints the installed packages and, for each one that is not, "no packages
# found matching" on standard error with exit status 1; apt-get records what it is asked and
# fails, as apt does, when told to. Checks that exactly the missing packages are asked for, that
# nothing is asked when nothing is missing, and that a failing apt fails the script with apt's
# own message. Nothing on this machine is installed or changed.
# Usage: setup_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/setup-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "setup_test: $*" >&2; exit 1; }

mkdir "$work/bin"
# Every package asked about is installed except those in $MISSING (spaces around each name).
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
status=0
for arg in "$@"; do
  case "$arg" in -*) continue ;; esac
  if [[ " $MISSING " == *" $arg "* ]]; then
    echo "dpkg-query: no packages found matching $arg" >&2
    status=1
  else
    printf '%s ii \n' "$arg"
  fi
done
exit $status
EOF
# Records each call; fails the call whose first word is $APT_FAILS with apt's kind of message.
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$APT_CALLS"
if [ "$1" = "${APT_FAILS:-}" ]; then
  echo "Reading package lists..."
  echo "E: Unable to locate package ${*: -1}" >&2
  exit 100
fi
echo "apt-get $1: done"
EOF
chmod +x "$work/bin/"*

# Runs setup.sh with the stand-ins; MISSING, APT_FAILS and the arguments as given.
run_setup() {
  : >"$work/calls"
  status=0
  env PATH="$work/bin:$PATH" APT_CALLS="$work/calls" IRR_SETUP_LOG="$work/setup.log" \
    bash "$source_dir/scripts/setup.sh" "$@" >"$work/out" 2>"$work/err" || status=$?
}

# Nothing missing: no apt at all, nothing said.
MISSING="" run_setup
[ "$status" -eq 0 ] || fail "with nothing missing setup.sh exited $status: $(cat "$work/err")"
[ ! -s "$work/calls" ] || fail "with nothing missing apt-get was called: $(cat "$work/calls")"
[ ! -s "$work/out" ] || fail "with nothing missing setup.sh said: $(cat "$work/out")"

# Two missing, one of them the demo's: exactly those two, and only the demo's for 'demo'.
for case in "all|libx11-dev ninja-build|ninja-build libx11-dev" "demo|libx11-dev ninja-build|ninja-build"; do
  IFS='|' read -r which missing expected <<<"$case"
  MISSING=" $missing " run_setup "$which"
  [ "$status" -eq 0 ] || fail "setup.sh $which exited $status: $(cat "$work/err")"
  printf 'update\ninstall -y --no-install-recommends %s\n' "$expected" >"$work/want"
  diff -u "$work/want" "$work/calls" >&2 || fail "setup.sh $which asked apt-get for the wrong packages"
  grep -q "installing $(wc -w <<<"$expected") Debian packages: $expected" "$work/out" ||
    fail "setup.sh $which did not say what it installs: $(cat "$work/out")"
  grep -q "apt-get install: done" "$work/setup.log" || fail "apt's output is not in the log"
  ! grep -q "apt-get" "$work/out" || fail "apt's own output reached the terminal"
done

# A failing apt fails the script with apt's status and its message, at either step.
for step in update install; do
  MISSING=" xvfb " APT_FAILS=$step run_setup
  [ "$status" -eq 100 ] || fail "apt-get $step failed but setup.sh exited $status"
  grep -q "E: Unable to locate package" "$work/err" ||
    fail "apt's message is not shown when apt-get $step fails: $(cat "$work/err")"
  grep -q "setup.log" "$work/err" || fail "the log is not named when apt-get $step fails"
done
grep -qx "install -y --no-install-recommends xvfb" "$work/calls" ||
  fail "the failed install did not ask for xvfb: $(cat "$work/calls")"

# An unknown argument is refused before anything is asked.
MISSING="" run_setup everything
[ "$status" -eq 2 ] || fail "setup.sh everything exited $status, not 2"
echo "setup_test: passed"
