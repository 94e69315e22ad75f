#!/usr/bin/env bash
# Runs one end-to-end case: the program in a fresh directory holding the case's
# input files, with the case's answer on standard input; then compares the exit
# status, the console output and every file the run left behind.
#
#   run_case.sh BINDIR CASEDIR
#
# CASEDIR/cmd       program name
# CASEDIR/stdin     what is typed at the prompt (no file: standard input is empty)
# CASEDIR/in/       files copied into the working directory first
# CASEDIR/expected/ every file the run creates or changes, byte for byte
# CASEDIR/args      command-line arguments, one per line (no file: none)
# CASEDIR/stdout    the console output
# CASEDIR/stderr    what is written on standard error (no file: nothing)
# CASEDIR/status    the exit status
set -u
bin=$1
case_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
out=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work" "$out"' EXIT

[ -d "$case_dir/in" ] && cp -R "$case_dir/in/." "$work/"
prog=$(cat "$case_dir/cmd")
stdin=/dev/null
[ -f "$case_dir/stdin" ] && stdin="$case_dir/stdin"
args=()
[ -f "$case_dir/args" ] && mapfile -t args <"$case_dir/args"
(cd "$work" && "$bin/$prog" "${args[@]}" <"$stdin" >"$out/stdout" 2>"$out/stderr")
status=$?

fail=0
expected_status=$(cat "$case_dir/status")
if [ "$status" != "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  fail=1
fi
if ! diff -u "$case_dir/stdout" "$out/stdout" >"$out/diff"; then
  echo "console output differs:"; cat "$out/diff"; fail=1
fi
if [ -f "$case_dir/stderr" ]; then
  if ! diff -u "$case_dir/stderr" "$out/stderr" >"$out/diff"; then
    echo "standard error differs:"; cat "$out/diff"; fail=1
  fi
elif [ -s "$out/stderr" ]; then
  echo "unexpected output on standard error:"; cat "$out/stderr"; fail=1
fi

# Files present after the run: each must be an unchanged input or an expected file.
(cd "$work" && find . -type f | sed 's|^\./||' | sort) >"$out/present"
([ -d "$case_dir/expected" ] && cd "$case_dir/expected" && find . -type f | sed 's|^\./||' | sort) >"$out/wanted"
while read -r f; do
  if [ -f "$case_dir/expected/$f" ]; then
    if ! cmp -s "$case_dir/expected/$f" "$work/$f"; then
      echo "file $f differs:"; diff -u "$case_dir/expected/$f" "$work/$f" | head -40; fail=1
    fi
  elif [ -f "$case_dir/in/$f" ]; then
    cmp -s "$case_dir/in/$f" "$work/$f" || { echo "input file $f was changed"; fail=1; }
  else
    echo "unexpected file $f was written"; fail=1
  fi
done <"$out/present"
while read -r f; do
  [ -f "$work/$f" ] || { echo "expected file $f was not written"; fail=1; }
done <"$out/wanted"
exit $fail
