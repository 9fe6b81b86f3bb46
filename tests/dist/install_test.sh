#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed tree as a person and an application outside the tree meet it:
#   - cmake --install into a temporary prefix puts every file where it belongs; with DESTDIR,
#     below DESTDIR, and the pkg-config files still name the prefix;
#   - the installed rctl runs from its prefix (no LD_LIBRARY_PATH) and checks the keymap that
#     the installed library loads;
#   - what rctl's help and the man pages point a person at is installed: our man pages, and
#     documents in the documentation directory, never a path of the source tree;
#   - each program below (a test program and the examples for application writers) builds with
#     pkg-config and with find_package(irremote), and runs against a simulated receiver on a
#     pseudo-terminal, driven by the installed rctl; the Python example runs against the
#     installed library.
# Usage: install_test.sh BUILD_DIR VERSION [MAN=ON|OFF]
set -euo pipefail
build=$1 version=$2 man=${3:-ON}
here=$(cd "$(dirname "$0")" && pwd)

examples=$(cd "$here/../../examples" && pwd)
# Programs: source, a line its output must have, and what the simulated receiver plays once the
# program has the driver open (by default key 0x05 for 300 ms). C programs are built with
# pkg-config and with find_package(irremote); Python ones run against the installed library.
programs=(
  "$here/key_words.c|^key 0x05 released \(device 0\)$"
  "$examples/c/remote_commands.c|^command 105 released$|key:05:300 pause:200 key:2d:300"
  "$examples/python/remote_commands.py|^command 105 .*released$|key:05:300 pause:200 key:2d:300"
)

work=$(mktemp -d "${IRR_TEST_TMP:-${TMPDIR:-/tmp}}/install-test.XXXXXX")
simulator=
cleanup() {
  [ -n "$simulator" ] && kill "$simulator" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

# --- layout -------------------------------------------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
pc=$(find "$prefix" -name irplatform.pc | head -1)
[ -n "$pc" ] || fail "no irplatform.pc installed"
libdir=$(dirname "$(dirname "${pc#"$prefix"/}")")   # lib, or lib/<triplet>
expected=(
  bin/rctl
  include/irremote/platform/platform.h include/irremote/pembrix/pembrix.h
  include/irremote/ravonel/ravonel.h
  "$libdir/ravonel/ravonel.bin"
  "$libdir/cmake/irremote/irremoteConfig.cmake"
  "$libdir/cmake/irremote/irremoteConfigVersion.cmake"
  share/irremote/keymaps/ravonel.toml
  share/bash-completion/completions/rctl
  lib/udev/rules.d/60-irremote-uinput.rules
  lib/systemd/user/rctl-keys.service lib/systemd/user/rctl-lircd.service
  share/doc/irremote/LICENSE share/doc/irremote/rctl.md
  share/doc/irremote/examples/README.md share/doc/irremote/examples/c/remote_commands.c
  share/doc/irremote/examples/python/remote_commands.py
)
for lib in irplatform pembrix ravonel; do
  expected+=("$libdir/lib$lib.so" "$libdir/lib$lib.so.0" "$libdir/lib$lib.so.$version"
             "$libdir/pkgconfig/$lib.pc")
done
if [ "$man" = ON ]; then
  expected+=(share/man/man1/rctl.1.gz share/man/man5/ravonel-keymap.5.gz
             share/man/man5/irremote-settings.5.gz share/man/man3/irremote.3.gz)
fi
for f in "${expected[@]}"; do
  [ -e "$prefix/$f" ] || fail "cmake --install left out $f"
done
# The user units start the rctl of the prefix installed into.
grep -qx "ExecStart=$prefix/bin/rctl keys" "$prefix/lib/systemd/user/rctl-keys.service" ||
  fail "rctl-keys.service does not start $prefix/bin/rctl"
for lib in irplatform pembrix ravonel; do
  soname=$(objdump -p "$prefix/$libdir/lib$lib.so.$version" | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = "lib$lib.so.0" ] || fail "lib$lib has SONAME '$soname', not lib$lib.so.0"
done
# Only what the public headers declare leaves a library.
for lib in pembrix ravonel; do
  foreign=$(nm -D --defined-only "$prefix/$libdir/lib$lib.so" |
            awk '$2 ~ /[TDBR]/ && $3 !~ /^(Wmd|_DrvRCTL|RctlOrdinalTable$)/ { print $3 }')
  [ -z "$foreign" ] || fail "lib$lib.so exports more than its interface: $foreign"
done
# libirplatform: every function of its public header, and otherwise only the C++ names its
# version script lists for the drivers, rctl and the drivers' tests.
platform_exports=$(nm -D --defined-only "$prefix/$libdir/libirplatform.so" |
                   awk '$2 ~ /[TDBRVWiu]/ { print $3 }' | c++filt)
header=$here/../../platform/include/platform/platform.h
for name in $(sed -n 's/^[a-z].*[ *]\(irr_[a-z_]*\)(.*/\1/p' "$header"); do
  grep -qx "$name" <<<"$platform_exports" || fail "libirplatform.so does not export $name"
done
mapfile -t listed < <(sed -n '/extern "C++"/,/};/p' "$here/../../platform/irplatform.map" |
  sed -e 's|/\*.*\*/||' -e '/extern "C++"/d' -e '/};/d' -e 's/[[:space:];]//g' | grep -v '^$')
foreign=
while IFS= read -r name; do
  known=0
  [[ $name == irr_* ]] && known=1
  for pattern in "${listed[@]}"; do
    # shellcheck disable=SC2053
    [[ $name == $pattern ]] && { known=1; break; }
  done
  [ $known -eq 1 ] || foreign+="$name; "
done <<<"$platform_exports"
[ -z "$foreign" ] || fail "libirplatform.so exports names its version script does not list: $foreign"

# DESTDIR: everything below it, the prefix inside the files unchanged.
DESTDIR=$work/stage cmake --install "$build" --prefix /usr/irremote-test >/dev/null
[ -x "$work/stage/usr/irremote-test/bin/rctl" ] || fail "DESTDIR install has no rctl"
[ ! -e /usr/irremote-test ] || fail "DESTDIR install wrote outside DESTDIR"
grep -qx "ExecStart=/usr/irremote-test/bin/rctl keys" \
  "$work/stage/usr/irremote-test/lib/systemd/user/rctl-keys.service" ||
  fail "under DESTDIR, rctl-keys.service does not start the prefix's rctl"
grep -qx 'prefix=/usr/irremote-test' "$work/stage/usr/irremote-test/$libdir/pkgconfig/pembrix.pc" ||
  fail "pembrix.pc under DESTDIR does not name the prefix /usr/irremote-test"

# --- the installed rctl ----------------------------------------------------------------------
rctl=$prefix/bin/rctl
[ "$(env -u LD_LIBRARY_PATH "$rctl" --version)" = "rctl $version" ] ||
  fail "installed rctl --version does not say 'rctl $version'"
"$rctl" keymap check "$prefix/$libdir/ravonel/ravonel.bin" >/dev/null ||
  fail "the installed default keymap does not pass 'rctl keymap check'"

# --- programs outside the tree ------------------------------------------------------------
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
export IRR_CONFIG_DIR=$work/config IRR_RUNTIME_DIR=$work/run
mkdir -m 700 "$IRR_CONFIG_DIR"
# Pointer events go to the recorder: the test never moves a real pointer.
cat >"$IRR_CONFIG_DIR/local_machine.reg" <<'REG'
[HKEY_LOCAL_MACHINE\Software\Kestrova\Tavirsona\CurrentVersion\Driver\Platform]
"PointerBackend"="recorder"
REG

# --- what the help and the man pages point at -----------------------------------------------
# Each text a person reads: 'rctl help', each command's, and each installed man page (with
# the settings of the test's own from above).
texts=$work/texts
mkdir "$texts"
"$rctl" help >"$texts/rctl help"
for c in $("$rctl" help | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'); do
  "$rctl" help "$c" >"$texts/rctl help $c"
done
if [ "$man" = ON ]; then
  for page in "$prefix"/share/man/man*/*.gz; do
    # Formatted as man shows it, overstrike and hyphenation removed.
    LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/.\x08//g' \
      >"$texts/$(basename "$page" .gz)"
  done
fi
for text in "$texts"/*; do
  name=$(basename "$text")
  # Our man pages, as 'man NAME' (listed as -NAME) or NAME(N): installed.
  ours='(rctl|ravonel-[a-z]+|irremote(-[a-z]+)?)'
  for ref in $(grep -oE "\bman $ours\b" "$text" | sed 's/^man /-/'
               grep -oE "\b$ours\([1-8]\)" "$text"); do
    if [[ $ref == -* ]]; then
      [ "$man" = OFF ] || ls "$prefix"/share/man/man*/"${ref#-}".[1-8].gz >/dev/null 2>&1 ||
        fail "'$name' points at 'man ${ref#-}', which is not installed"
    else
      section=${ref//[^0-9]/} page=${ref%(*}
      [ "$man" = OFF ] || [ -e "$prefix/share/man/man$section/$page.$section.gz" ] ||
        fail "'$name' points at $ref, which is not installed"
    fi
  done
  # Documents: in the installed documentation directory, never a path of the source tree.
  for ref in $(grep -oE "[A-Za-z0-9_./-]*(\.md\b|docs/|examples/)[A-Za-z0-9_./-]*" "$text"); do
    [[ $ref == */doc/irremote/* ]] ||
      fail "'$name' points at $ref, a path of the source tree that is not installed"
    [ -e "$prefix/share/doc/irremote/${ref#*/doc/irremote/}" ] ||
      fail "'$name' points at $ref, which is not installed"
  done
done

build_programs() { # source, name: builds $work/NAME-pc and $work/NAME-cmake
  local source=$1 name=$2
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Wextra -Werror -o "$work/$name-pc" "$source" \
    $(pkg-config --cflags --libs ravonel pembrix irplatform) -Wl,-rpath,"$prefix/$libdir" ||
    fail "$name does not build with pkg-config"
  cmake -S "$here/consumer" -B "$work/$name-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
    -DAPP_SOURCE="$source" >"$work/$name-cmake.log" 2>&1 &&
    cmake --build "$work/$name-consumer" >>"$work/$name-cmake.log" 2>&1 ||
    { cat "$work/$name-cmake.log"; fail "$name does not build with find_package(irremote)"; }
  cp "$work/$name-consumer/app" "$work/$name-cmake"
}

run_program() { # expected line, what the receiver plays, command...
  local expect=$1 actions=$2 out=$work/out status
  shift 2
  local binary=$1
  # shellcheck disable=SC2086
  coproc SIM { exec "$rctl" simulate --wait --linger 300 $actions; }
  simulator=$SIM_PID
  local line
  read -r line <&"${SIM[0]}" || fail "rctl simulate did not start"
  "$rctl" settings set COM1 "${line#simulated receiver on }" >/dev/null
  # An open standard input: the examples end when theirs does.
  "$@" < <(sleep 60) >"$out" 2>&1 &
  local program=$!
  # Play once the program has the driver open.
  local tries=0
  until "$rctl" status 2>/dev/null | grep '^open count *1$' >/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 $program 2>/dev/null; then
      cat "$out"; fail "$(basename "$binary") did not open the driver"
    fi
    sleep 0.1
  done
  echo >&"${SIM[1]}"
  status=0
  wait $program || status=$?
  wait "$simulator" 2>/dev/null || true
  simulator=
  cat "$out"
  [ $status -eq 0 ] || fail "$(basename "$binary") exited with $status"
  grep -qE -- "$expect" "$out" || fail "$(basename "$binary") printed no line matching '$expect'"
}

for entry in "${programs[@]}"; do
  IFS='|' read -r source expect actions <<<"$entry"
  actions=${actions:-key:05:300}
  name=$(basename "${source%.*}")
  if [[ $source == *.py ]]; then
    echo "== $name, against the installed library"
    run_program "$expect" "$actions" python3 "$source" \
      --library "$prefix/$libdir/libravonel.so.0" \
      --keymap "$prefix/share/irremote/keymaps/ravonel.toml"
    continue
  fi
  build_programs "$source" "$name"
  for how in pc cmake; do
    echo "== $name, built with $([ $how = pc ] && echo pkg-config || echo find_package)"
    run_program "$expect" "$actions" "$work/$name-$how"
  done
done
echo "install_test: passed"
