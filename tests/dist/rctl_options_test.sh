#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every option is written out once, in the man page's source; --help lists each command's
# options from the table its parser reads. The two must name the same options: an option in one
# and not the other fails, as does a synopsis line naming an option its list lacks.
# Usage: rctl_options_test.sh RCTL MAN_PAGE_SOURCE
set -euo pipefail
rctl=$1 source=$2
failures=0
fail() { echo "rctl_options_test: $*" >&2; failures=$((failures + 1)); }

commands=$("$rctl" help | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || { echo "rctl_options_test: 'rctl help' lists no commands" >&2; exit 1; }

# The option words of the text read, each once, --help and -h left out (every command takes them).
words() { { grep -oE -- '-{1,2}[a-zA-Z][a-zA-Z-]*' || true; } | { grep -vxE -- '--help|-h' || true; } |
  sort -u | xargs; }

for c in $commands; do
  help=$("$rctl" "$c" --help)
  # The option lines of --help: "  --port NAME  ...", "  -v, --verbose  ...".
  table=$(sed -nE 's/^  ((-[a-zA-Z], )?--[a-z][a-z-]*).*/\1/p' <<<"$help" | words)
  synopsis=$(sed -nE '/^usage:/,/^$/p' <<<"$help" | words)
  # The command's section of the man page: "## c" up to the next heading.
  section=$(awk -v c="$c" '/^#/ { inside = ($0 == "## " c) } inside' "$source")
  [ -n "$section" ] || { fail "rctl.1.scd has no section '## $c'"; continue; }
  # Its option list: the terms, lines that begin with an option ("*--port* _NAME_").
  documented=$({ grep -E '^\*-' <<<"$section" || true; } | words)
  # Its synopsis: the first paragraph under the heading.
  man_synopsis=$(awk 'NR == 1 || (!begun && /^$/) { next } /^$/ { exit } { begun = 1; print }' \
    <<<"$section" | words)

  for option in $table; do
    grep -qx -- "$option" <<<"${documented// /$'\n'}" ||
      fail "rctl $c takes $option, but its section of rctl.1.scd does not describe it"
  done
  for option in $documented; do
    grep -qx -- "$option" <<<"${table// /$'\n'}" ||
      fail "rctl.1.scd describes $option for rctl $c, but rctl $c --help does not list it"
  done
  for option in $synopsis; do
    grep -qx -- "$option" <<<"${table// /$'\n'}" ||
      fail "rctl $c --help names $option in its usage lines but does not list it"
  done
  for option in $man_synopsis; do
    grep -qx -- "$option" <<<"${documented// /$'\n'}" ||
      fail "rctl.1.scd names $option in the synopsis of $c but does not describe it"
  done
done

[ "$failures" -eq 0 ] || exit 1
echo "rctl_options_test: passed"
