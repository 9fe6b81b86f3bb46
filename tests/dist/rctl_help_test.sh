#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rctl describes itself in one voice: 'rctl help' lists the commands, 'rctl help COMMAND' shows
# each one's options, --version the project's version, rctl(1) has a section for every command
# and none for a command that does not exist, and the bash completion offers what rctl has.
# Usage: rctl_help_test.sh RCTL VERSION COMPLETION [MAN_PAGE]
set -euo pipefail
rctl=$1 version=$2 completion=$3 page=${4:-}
failures=0
# Settings names come from 'rctl settings list': an empty store of the test's own.
IRR_CONFIG_DIR=$(mktemp -d "${IRR_TEST_TMP:-${TMPDIR:-/tmp}}/rctl-help.XXXXXX")
export IRR_CONFIG_DIR
trap 'rm -rf "$IRR_CONFIG_DIR"' EXIT
fail() { echo "rctl_help_test: $*" >&2; failures=$((failures + 1)); }

commands=$("$rctl" help | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || { echo "rctl_help_test: 'rctl help' lists no commands" >&2; exit 1; }

# Exit status and first line of each way of asking.
check() { # expected status, expected first line (regex), command...
  local want=$1 first=$2 status=0 out
  shift 2
  out=$("$@" 2>&1) || status=$?
  [ "$status" -eq "$want" ] || fail "'${*:2}' exited $status, not $want"
  [[ $(head -1 <<<"$out") =~ $first ]] || fail "'${*:2}' began '$(head -1 <<<"$out")'"
}
check 0 "^rctl $version\$" "$rctl" --version
check 0 '^usage: rctl <command>' "$rctl" help
check 0 '^usage: rctl <command>' "$rctl" --help
check 2 '^usage: rctl <command>' "$rctl"
check 2 "unknown command 'nope'" "$rctl" help nope
check 2 "unknown command 'nope'" "$rctl" nope
check 2 'give one command' "$rctl" help capture status
for c in $commands; do
  check 0 "^usage: rctl $c" "$rctl" help "$c"
done

# The man page: one subsection per command in COMMANDS, no more, no fewer.
if [ -n "$page" ]; then
  documented=$(awk '/^\.SH/ { inside = ($2 == "COMMANDS") } inside && /^\.SS/ { print $2 }' "$page")
  [ "$(sort <<<"$documented")" = "$(sort <<<"$commands")" ] ||
    fail "rctl(1) documents '$(echo $documented)', rctl has '$(echo $commands)'"
fi

# The completion, as bash calls it.
# shellcheck disable=SC1090
source "$completion"
complete_words() { # words of the command line, the last being completed
  COMP_WORDS=("$rctl" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _rctl
  echo "${COMPREPLY[*]}"
}
expect_completion() { # expected (words in any order), words...
  local want=$1 got
  shift
  got=$(complete_words "$@" | tr ' ' '\n' | sort | xargs)
  [ "$got" = "$(tr ' ' '\n' <<<"$want" | sort | xargs)" ] ||
    fail "completing '$*' gave '$got', not '$want'"
}
expect_completion "$(echo $commands) help --help --version" ""
expect_completion "scancodes settings simulate status" s
expect_completion "$(echo $commands)" help ""
expect_completion "compile install show check learn" keymap ""
expect_completion "list get set unset" settings ""
expect_completion "--count --help --port --seconds" capture --
expect_completion "--count" scancodes --c
expect_completion "COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9" capture --port COM
expect_completion "" scancodes --seconds ""
expect_completion "auto uinput x11" keys --backend ""
expect_completion "--count --help --keymap --listen --remote-name --seconds --socket --verbose" lircd --
expect_completion "devinput" lircd --remote-name ""
expect_completion "" lircd --listen ""
expect_completion "TimeOut" settings get TimeO

[ "$failures" -eq 0 ] || exit 1
echo "rctl_help_test: passed"
