#!/usr/bin/env bash
# casetab on thousands of scenario lines, more than one batch of work: the
# twelve scenarios of the casetab_demo case (whose results derive.py checked)
# again and again, with a mechanism number out of range on the first and every
# 1000th line and a period missing from the coefficient file every 777th.  The result file must
# hold the demo's result lines in the same order, the console the messages in
# the order of the lines; then either the STOP line ends the run (status 0) or
# a malformed line does, after every earlier line is written (status 2).  In
# the third mode the result file is /dev/full: the run stops at the first
# write that fails (status 3), and no message comes before the stop's, not
# even the first line's: a line's message waits until the result line after
# it is in the file, and not one byte is.
#
#   batches.sh BINDIR DEMO_CASEDIR stop|error|full
set -u
bin=$1
demo=$(cd "$2" && pwd)
mode=$3
n=20000
work=$(mktemp -d)
exp=$(mktemp -d)
trap 'rm -rf "$work" "$exp"' EXIT

cp "$demo/in/coeffs.txt" "$work/"
head -n 7 "$demo/in/casetab.ctl" >"$work/casetab.ctl"          # title, coefficient and output file
mapfile -t scenarios < <(sed -n '8,19p' "$demo/in/casetab.ctl")  # the twelve scenario lines
mapfile -t results < <(sed -n '2,13p' "$demo/expected/casetab.out")
head -n 1 "$demo/expected/casetab.out" >"$exp/casetab.out"
head -n 1 "$demo/stdout" >"$exp/stdout"

k=0
for ((i = 1; i <= n; i++)); do
  if ((i == 1 || i % 1000 == 0)); then
    echo "0.0 6.0 10.0 760.0 3" >>"$work/casetab.ctl"
    echo " ERROR, imech = 3 not valid; go to next record" >>"$exp/stdout"
  elif ((i % 777 == 0)); then
    echo "0.123 6.0 10.0 760.0 0" >>"$work/casetab.ctl"
    printf ' per not found in gmpe coefficient file, go to next record\n per = 0.123\n' >>"$exp/stdout"
  else
    echo "${scenarios[k % 12]}" >>"$work/casetab.ctl"
    echo "${results[k % 12]}" >>"$exp/casetab.out"
    k=$((k + 1))
  fi
done
if [ "$mode" = full ]; then
  sed -i '6s|.*|/dev/full|' "$work/casetab.ctl"
  echo "STOP" >>"$work/casetab.ctl"
  expected_status=3
elif [ "$mode" = stop ]; then
  echo "STOP" >>"$work/casetab.ctl"
  expected_status=0
else
  echo "0.0 6.0 x 760.0 0" >>"$work/casetab.ctl"
  echo "STOP" >>"$work/casetab.ctl"
  echo " input error: casetab.ctl, line $((7 + n + 1)): expected a number, found \"x\"" >>"$exp/stdout"
  expected_status=2
fi

(cd "$work" && printf '\n' | "$bin/casetab" >"$work/stdout.txt" 2>"$work/stderr.txt")
status=$?
fail=0
[ "$status" = "$expected_status" ] || { echo "exit status $status, expected $expected_status"; fail=1; }
if [ "$mode" = full ]; then
  # The console: the stop alone.
  { head -n 1 "$exp/stdout"; echo " error: cannot write /dev/full: No space left on device"; } >"$exp/full.txt"
  cmp -s "$exp/full.txt" "$work/stdout.txt" ||
    { echo "console output differs:"; diff "$exp/full.txt" "$work/stdout.txt" | head; fail=1; }
  [ -e "$work/casetab.out" ] && { echo "casetab.out was written"; fail=1; }
else
  cmp -s "$exp/stdout" "$work/stdout.txt" || { echo "console output differs:"; diff "$exp/stdout" "$work/stdout.txt" | head; fail=1; }
  cmp -s "$exp/casetab.out" "$work/casetab.out" || { echo "casetab.out differs:"; diff "$exp/casetab.out" "$work/casetab.out" | head; fail=1; }
fi
[ -s "$work/stderr.txt" ] && { echo "unexpected standard error:"; cat "$work/stderr.txt"; fail=1; }
[ -f "$work/debug.out" ] && [ ! -s "$work/debug.out" ] || { echo "debug.out missing or not empty"; fail=1; }
exit $fail
