#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tree's commit-msg hook, installed as CONTRIBUTING.md says, in a repository of the test's
# own: a subject over 72 characters is refused and nothing is committed; one of 72 passes.
# Usage: commit_msg_hook_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
failures=0
fail() { echo "commit_msg_hook_test: $*" >&2; failures=$((failures + 1)); }

repo=$(mktemp -d "${IRR_TEST_TMP:-${TMPDIR:-/tmp}}/commit-msg.XXXXXX")
trap 'rm -rf "$repo"' EXIT
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
git -C "$repo" init -q
git -C "$repo" config user.name "Hook Test"
git -C "$repo" config user.email hook@test.invalid
cp -r "$source_dir/.githooks" "$repo/"
git -C "$repo" config core.hooksPath .githooks

subject() { # a subject of N characters: "area: " and as many x (or the character given)
  local n=$1 fill=${2:-x} text="area: "
  while ((${#text} < n)); do text+=$fill; done
  printf '%s' "$text"
}

commits=0
expect() { # passes|refused, description, git commit arguments...
  local want=$1 what=$2 status=0 err
  shift 2
  date +%s%N >>"$repo/file"
  git -C "$repo" add file
  err=$(LC_ALL=C.UTF-8 git -C "$repo" commit -q "$@" 2>&1) || status=$?
  local count
  count=$(git -C "$repo" rev-list --count HEAD 2>/dev/null || echo 0)
  if [ "$want" = passes ]; then
    [ "$status" -eq 0 ] && [ "$count" -eq $((commits + 1)) ] ||
      fail "$what was refused: $err"
    commits=$count
  else
    [ "$status" -ne 0 ] || fail "$what was committed"
    [ "$count" -eq "$commits" ] || fail "$what left a commit behind"
    grep -q "at most 72" <<<"$err" || fail "$what was refused without saying why: $err"
  fi
}

expect passes "a subject of 72 characters" -m "$(subject 72)" -m "The body may be longer than the subject, as long as it likes to be."
expect refused "a subject of 73 characters" -m "$(subject 73)"
expect refused "a subject of 200 characters" -m "$(subject 200)" -m "body"
# Characters, not bytes: 72 of them, each two bytes in UTF-8.
expect passes "72 characters of two bytes each" -m "$(subject 72 é)"
expect refused "73 characters of two bytes each" -m "$(subject 73 é)"
# Comment lines and blank lines before the subject are not the subject.
printf '# a comment git strips, longer than seventy-two characters, which is no subject\n\n%s\n' \
  "$(subject 40)" >"$repo/message"
expect passes "a short subject after a long comment" -F "$repo/message"
# A fixup's prefix goes when it is squashed, so it is not counted.
expect passes "fixup! before a subject of 72 characters" -m "fixup! $(subject 72)"
expect refused "fixup! before a subject of 73 characters" -m "fixup! $(subject 73)"

[ "$failures" -eq 0 ] || exit 1
echo "commit_msg_hook_test: passed"
