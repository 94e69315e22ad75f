#!/bin/sh
# A program's fuzz target touches no file outside its scratch directory,
# whatever file names its control files give.  The replay runs with TMPDIR
# set to a fresh folder tmp/ (its scratch directory goes there) on control
# files, made from the example one, whose output name (casetab) or result
# file stem (the sweeps), or whose coefficient file name, is absolute or
# climbs out with "..": into outside/, or beside the scratch directory in
# tmp/.  Afterwards outside/ and tmp/ hold no file.  The coefficient files
# named in outside/ are FIFOs, each with a writer that notes in opened/ that
# the program opened it: a file read outside leaves no file behind by itself.
#   replay_confined.sh REPLAY PROGRAM EXAMPLES_DIR
set -u
replay=$1
prog=$2
examples=$3
w=$(mktemp -d) || exit 1
writers=""
cleanup() {
  for pid in $writers; do kill "$pid" 2>/dev/null; done
  rm -rf "$w"
}
trap cleanup EXIT
mkdir "$w/tmp" "$w/outside" "$w/opened" "$w/inputs"

# "..", as many times as the scratch directory $w/tmp/gmpe-fuzz-* is deep: up
# to the root whichever folder it is in, then the absolute name.
up=$(printf '%s' "$w/tmp/x" | tr -cd / | sed 's|/|../|g')
[ "${#up}" -gt 0 ] || exit 1
longest="$up$w/outside/coefficients-by-dots"
if [ "${#longest}" -gt 80 ]; then
  echo "the test folder $w is too deep: $longest is longer than a name may be"
  exit 1
fi

case $prog in
  casetab) out_entry='! output file' ;;
  *) out_entry='! result file stem' ;;
esac
# The example control file with the entry after the comment line $1 set to $2.
with_entry() {
  awk -v after="$1" -v value="$2" 'swap { print value; swap = 0; next } { print } $0 == after { swap = 1 }' \
    "$examples/$prog.ctl"
}

# The output: absolute, climbing to the root, beside the scratch directory.
n=0
for name in "$w/outside/absolute" "$up$w/outside/by-dots" "../beside" "  ../beside-after-blanks"; do
  n=$((n + 1))
  with_entry "$out_entry" "$name" >"$w/inputs/output-$n"
done
# The coefficient file: absolute, climbing to the root.
for name in coefficients-absolute coefficients-by-dots; do
  fifo="$w/outside/$name"
  mkfifo "$fifo" || exit 1
  (
    exec 3>"$fifo"  # returns once a reader opens the FIFO
    : >"$w/opened/$name"
    cat "$examples/coeffs.txt" >&3
  ) &
  writers="$writers $!"
  case $name in
    *absolute) with_entry '! coefficient file' "$fifo" ;;
    *) with_entry '! coefficient file' "$up$fifo" ;;
  esac >"$w/inputs/$name"
done

TMPDIR="$w/tmp" "$replay" "$w/inputs" || { echo "the replay failed"; exit 1; }

status=0
found=$(find "$w/outside" "$w/tmp" -mindepth 1 ! -type p)
if [ -n "$found" ]; then
  echo "written outside the scratch directory:"
  echo "$found"
  status=1
fi
opened=$(ls "$w/opened" | tr "\n" " ")
if [ -n "$opened" ]; then
  echo "opened outside the scratch directory: $opened"
  status=1
fi
[ "$status" -eq 0 ] && echo "nothing outside the scratch directory was touched"
exit $status
