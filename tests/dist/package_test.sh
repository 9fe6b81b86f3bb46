#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages on this machine: scripts/package.sh builds them (the runtime package
# recommending the X libraries loaded with dlopen), dpkg installs them, the installed rctl and
# libraries run the demo and an application builds with pkg-config against the development
# package, and purging them leaves the machine as it was (no file of theirs left, the udev rule
# gone). Needs root; skips when the packages are installed already, since it could not leave
# the machine as it found it.
# Usage: tests/dist/package_test.sh   (from scripts/test.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
packages=(irremote-tools libirremote-dev libirremote0)

skip() { echo "package_test: skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep '^[^un]' >/dev/null; then
    skip "$p is installed on this machine already"
  fi
done
[ ! -e /usr/bin/rctl ] || skip "/usr/bin/rctl exists and belongs to no package of ours"

bash scripts/package.sh
version=$(dpkg-deb -f build/packages/libirremote0_*.deb Version)

# The X libraries libirplatform loads with dlopen (no dependency dpkg-shlibdeps sees): each
# one's package, as this machine has it, is recommended by the runtime package.
recommends=$(dpkg-deb -f build/packages/libirremote0_*.deb Recommends)
sonames=$(grep -oE '"lib[a-z0-9-]+\.so\.[0-9]+"' platform/pointer/x11_library.cpp | tr -d '"')
for soname in $sonames; do
  owner=$(dpkg -S "*/$soname" 2>/dev/null | head -1 | cut -d: -f1) ||
    { echo "package_test: no package here has $soname; not checked"; continue; }
  [[ ", $recommends," == *", $owner,"* ]] ||
    { echo "package_test: libirremote0 does not recommend $owner ($soname, loaded with dlopen)" >&2
      exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

installed=1
dpkg -i build/packages/*.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
for p in "${packages[@]}"; do dpkg -L "$p"; done | sort -u >"$work/files"

# The tools: on the PATH, with the project's version, documented, completed, the udev rule in.
[ "$(command -v rctl)" = /usr/bin/rctl ] || fail "rctl is not /usr/bin/rctl on the PATH"
[ "$(rctl --version)" = "rctl $version" ] || fail "rctl --version is not 'rctl $version'"
! readelf -d /usr/bin/rctl | grep RUNPATH >/dev/null || fail "the packaged rctl has a RUNPATH"
for page in rctl.1 ravonel-keymap.5 irremote-settings.5 irremote.3; do
  man -w "${page%.*}" >/dev/null 2>&1 || fail "man cannot find ${page%.*}"
done
grep -qx '/usr/share/bash-completion/completions/rctl' "$work/files" || fail "no bash completion"
grep -qE '/lib/udev/rules.d/60-irremote-uinput.rules$' "$work/files" || fail "no udev rule"
grep -q '^ExecStart=/usr/bin/rctl keys$' /usr/lib/systemd/user/rctl-keys.service ||
  fail "no user unit that starts /usr/bin/rctl keys"
keymap=$(grep -E '/ravonel/ravonel.bin$' "$work/files") || fail "no default keymap"
rctl keymap check "$keymap" >/dev/null || fail "the packaged keymap does not pass rctl keymap check"

# Each package carries the licence where Debian looks for it.
for p in "${packages[@]}"; do
  grep -q '^License: Expat$' "/usr/share/doc/$p/copyright" 2>/dev/null ||
    fail "$p has no /usr/share/doc/$p/copyright naming its licence"
done

# The demo on the installed rctl and libraries.
bash tests/tools/demo_test.sh /usr/bin/rctl >"$work/demo.log" 2>&1 ||
  { cat "$work/demo.log"; fail "the demo fails with the installed rctl"; }

# An application builds against the development package with pkg-config alone.
[ "$(pkg-config --modversion ravonel pembrix irplatform | sort -u)" = "$version" ] ||
  fail "pkg-config does not know ravonel, pembrix and irplatform $version"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror -o "$work/key_words" tests/dist/key_words.c \
  $(pkg-config --cflags --libs ravonel pembrix irplatform) ||
  fail "an application does not build against the installed packages"
ldd "$work/key_words" >"$work/ldd"
grep -qE 'libpembrix.so.0 => (/usr)?/lib/' "$work/ldd" ||
  fail "the application does not load the installed libpembrix"

# Purged, nothing of theirs is left.
dpkg --purge "${packages[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
installed=0
left=$(while read -r f; do if [ -f "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done <"$work/files")
[ -z "$left" ] || fail "purging left files behind: $left"
hash -r
! command -v rctl >/dev/null || fail "rctl is still on the PATH after purging"
echo "package_test: passed (rctl $version, $(wc -l <"$work/files") paths installed and removed)"
