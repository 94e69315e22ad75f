#!/usr/bin/env bash
# A run killed at a random moment (SIGTERM, SIGINT or SIGKILL) over the
# longer result files of an earlier run: afterwards each result file must be
# the complete old file, the complete new file or a first part of the new
# file, never new lines followed by old ones.  The inputs are large, so that
# much of a run is spent writing.
#
# With "writes" in place of ROUNDS, the run is instead killed (SIGKILL, through
# strace) at each of its write calls in turn, which reaches every moment
# between two writes; without strace, or where it may not trace, the test is
# skipped (status 77).
#
#   kill_loop.sh BINDIR CASESDIR casetab|magsweep|distsweep [ROUNDS|writes]
set -u
bin=$1
cases=$(cd "$2" && pwd)
prog=$3
rounds=${4:-30}
if [ "$rounds" = writes ]; then
  command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# For the sweeps: the designed coefficient file with 33 more rows (copies of
# its row of 1 s under other periods): 40 periods, 40 result files (the seven
# of the file itself when killed at each write).
sweep_periods() {
  cp "$cases/magsweep_example/in/designed.txt" .
  periods=(-1 0 0.01 0.2 1 5 10)
  [ "$rounds" = writes ] || for p in 0.02 0.03 0.04 0.05 0.06 0.07 0.08 0.09 0.11 0.12 0.13 0.14 0.15 0.16 0.17 0.18 0.19 \
           0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.5 2 2.5 3 3.5 4 6 7 8; do
    sed -n "s/^1 /$p /p" "$cases/magsweep_example/in/designed.txt" >>designed.txt
    periods+=("$p")
  done
  files=()
  for p in "${periods[@]}"; do
    case $p in
      -1) files+=(k.pgv.out) ;;
      0) files+=(k.pga.out) ;;
      *) files+=("k.t$(printf '%.3f' "$p").out") ;;
    esac
  done
}

# Two control files: "old" gives longer result files than "new", with another
# heading (a file written over in place would show the new heading over old
# lines) and other numbers.
case $prog in
  casetab)
    cp "$cases/casetab_demo/in/coeffs.txt" .
    mapfile -t scen < <(sed -n '8,19p' "$cases/casetab_demo/in/casetab.ctl")
    for v in old new; do
      head -n 7 "$cases/casetab_demo/in/casetab.ctl" >$v.ctl
      n=30000; [ $v = new ] && n=20000
      for ((i = 0; i < n; i++)); do
        if [ $v = old ]; then echo "${scen[i % 12]}"; else echo "${scen[(i + 5) % 12]}"; fi
      done >>$v.ctl
      echo STOP >>$v.ctl
    done
    files=(casetab.out) ;;
  magsweep)
    sweep_periods
    for v in old new; do
      {
        printf 'kill loop\n! title\nTitle\n! coefficient file\ndesigned.txt\n! stem\nk\n! mechanism\nS\n! v30\n760\n'
        if [ $v = old ]; then printf '! m\n4 0.02 7.98\n'; else printf '! m\n4.01 0.02 7.2\n'; fi
        printf '! nrjb\n20\n! distances\n'
        for ((k = 0; k < 20; k++)); do if [ $v = old ]; then echo "$((2 + 15 * k)).0"; else echo "$((1 + 15 * k)).0"; fi; done
        printf '! npout\n%d\n! periods\n' ${#periods[@]}; printf '%s\n' "${periods[@]}"
      } >$v.ctl
    done ;;
  distsweep)
    sweep_periods
    for v in old new; do
      {
        printf '! kill loop\nTitle\n! coefficient file\ndesigned.txt\n! stem\nk\n! mechanism\nR\n! v30\n300\n! nmag\n20\n! m\n'
        for ((k = 0; k < 20; k++)); do if [ $v = old ]; then echo "5.$k"; else echo "4.$k"; fi; done
        if [ $v = old ]; then printf '! rjb\n0.5 300 300\n'; else printf '! rjb\n0.6 250 250\n'; fi
        printf '! npout\n%d\n! periods\n' ${#periods[@]}; printf '%s\n' "${periods[@]}"
      } >$v.ctl
    done ;;
  *) echo "no program $prog"; exit 2 ;;
esac

run() { printf '%s.ctl\n' "$1" | "$bin/$prog" >/dev/null 2>&1; }
mkdir old new
run old || { echo "the old run failed"; exit 1; }
for f in "${files[@]}"; do mv "$f" old/; done
t0=$(date +%s%N)
run new || { echo "the new run failed"; exit 1; }
t1=$(date +%s%N)
for f in "${files[@]}"; do mv "$f" new/; done
full_ns=$((t1 - t0))

# Each file's checksum, old and new, to check a whole round with one command.
declare -A old_sum new_sum
while read -r sum size f; do old_sum[$f]="$sum $size"; done < <(cd old && cksum "${files[@]}")
while read -r sum size f; do new_sum[$f]="$sum $size"; done < <(cd new && cksum "${files[@]}")

# check ROUND: every file is old, new or a first part of new.
fail=0
spliced=0
check() {
  local sum size f
  while read -r sum size f; do
    [ "$sum $size" = "${old_sum[$f]}" ] || [ "$sum $size" = "${new_sum[$f]}" ] && continue
    if [ "$size" -lt "${new_sum[$f]#* }" ] && head -c "$size" "new/$f" | cmp -s - "$f"; then continue; fi
    echo "$1: $f is neither run's file nor a first part of the new one"
    spliced=$((spliced + 1))
    fail=1
  done < <(cksum "${files[@]}")
}

if [ "$rounds" = writes ]; then
  # The write calls of a whole run, on every thread (counted per thread by
  # strace, as its injection counts them).
  printf 'new.ctl\n' | strace -f -qq -e trace=write -o "$work/trace" "$bin/$prog" >/dev/null 2>&1
  mapfile -t counts < <(awk '/ write\(/ {n[$1]++} END {for (p in n) print n[p]}' "$work/trace")
  writes=0
  for n in "${counts[@]}"; do ((n > writes)) && writes=$n; done
  rm -f "$work/trace"
  for ((k = 1; k <= writes; k++)); do
    cp old/* .
    (printf 'new.ctl\n' | strace -f -qq -o /dev/null -e trace=write -e inject=write:signal=KILL:when=$k \
       "$bin/$prog" >/dev/null 2>&1) 2>/dev/null
    check "killed at write $k"
  done
  [ $fail = 0 ] || echo "$spliced spliced files in $writes runs"
  exit $fail
fi

signals=(TERM INT KILL)
# kill_at SIGNAL NS: a run of "new" over the old files, ended after NS nanoseconds.
kill_at() {
  cp old/* .
  local delay
  delay=$(printf '%d.%09d' $(($2 / 1000000000)) $(($2 % 1000000000)))
  (printf 'new.ctl\n' | timeout -s "$1" "$delay" "$bin/$prog" >/dev/null 2>&1) 2>/dev/null
}
# How far a run got: the number of files that are no longer the old ones.
progress() {
  local n=0 sum size f
  while read -r sum size f; do [ "$sum $size" = "${old_sum[$f]}" ] || n=$((n + 1)); done < <(cksum "${files[@]}")
  echo $n
}
# Most of a run is spent before the first file is written; the moments worth
# trying are those from the first file to the last.  A first pass of kills
# at even steps over the run finds them.
first_ns=0
last_ns=$((full_ns * 12 / 10))
steps=16
for ((i = 1; i <= steps; i++)); do
  t=$((full_ns * 12 / 10 * i / steps))
  kill_at KILL $t
  n=$(progress)
  ((n == 0)) && first_ns=$t
  if ((n == ${#files[@]})); then last_ns=$t; break; fi
done
span=$((last_ns - first_ns + full_ns / steps))
[ -n "${KILL_LOOP_VERBOSE:-}" ] && echo "run ${full_ns} ns, files written from ${first_ns} to ${last_ns} ns"

for ((r = 0; r < rounds; r++)); do
  t=$(((RANDOM * 32768 + RANDOM) % span + first_ns))
  kill_at "${signals[r % 3]}" $t
  check "round $r (SIG${signals[r % 3]} after ${t} ns)"
done
[ $fail = 0 ] || echo "$spliced spliced files in $rounds rounds"
exit $fail
