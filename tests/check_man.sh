#!/usr/bin/env bash
# Renders one manual page as man -l does and fails on any warning from the
# formatter, on a page that renders empty, or on a line wider than the
# 80-column terminal it was rendered for.
#   check_man.sh PAGE
set -u
page=$1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for tool in man groff; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "$tool is not installed (Debian: man-db)"; exit 1
  fi
done
fail() { echo "$page: $1"; cat "$err"; exit 1; }

LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$out" 2>"$err" || fail "man -l failed"
[ -s "$err" ] && fail "man -l warns"
[ -s "$out" ] || fail "renders empty"
# Every warning groff knows of, not only those man asks for.
groff -ww -man -Tutf8 -z "$page" 2>"$err" || fail "groff failed"
[ -s "$err" ] && fail "groff -ww warns"
LC_ALL=C MANWIDTH=80 man -l "$page" 2>"$err" | awk 'length($0) > 80 { print; bad = 1 } END { exit bad }' ||
  fail "lines wider than 80 columns"
exit 0
