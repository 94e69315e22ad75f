#!/usr/bin/env bash
# Runs that must be refused before they write over anything: a result file
# (or debug.out) that is one of the run's own input files under any spelling
# or link, two periods that give one result-file name, a distance series
# without a defined value, a line longer than the reader takes.  Each case
# starts from the input files of an example case, changes them as its row
# says, and runs the program; the run must end with its input error (status
# 2), and afterwards every file present before the run must be byte for byte
# as it was (links followed), and no file but debug.out may have been added.
#
#   refusals.sh BINDIR CASESDIR CASE
set -u
bin=$1
cases=$(cd "$2" && pwd)
name=$3
work=$(mktemp -d)
out=$(mktemp -d)
trap 'rm -rf "$work" "$out"' EXIT
cd "$work" || exit 1

# from CASE: start from the input files of an example case.
from() {
  cp -R "$cases/$1/in/." .
  prog=$(cat "$cases/$1/cmd")
  ctlfile=$prog.ctl
}
# ctl N TEXT: line N of the control file becomes TEXT.
ctl() { sed -i "$1s|.*|$2|" "$ctlfile"; }
# A second coefficient row for a period close to 0.01 (the same name in 3 decimals).
row_0104() { sed -n 's/^0\.01 /0.0104 /p' designed.txt >>designed.txt; }

answer=""  # the answer at the prompt; empty: the default name
status=2
case $name in
  # --- casetab: the output file named in line 6 ------------------------------
  casetab_output_is_control)
    from casetab_demo; ctl 6 casetab.ctl
    msg=' input error: casetab.ctl, line 6: the output file "casetab.ctl" is the control file' ;;
  casetab_output_is_control_dot)
    from casetab_demo; ctl 6 ./casetab.ctl
    msg=' input error: casetab.ctl, line 6: the output file "./casetab.ctl" is the control file' ;;
  casetab_output_is_coeffs)
    from casetab_demo; ctl 6 "../${work##*/}/coeffs.txt"
    msg=" input error: casetab.ctl, line 6: the output file \"../${work##*/}/coeffs.txt\" is the coefficient file" ;;
  casetab_output_hard_link_to_control)
    from casetab_demo; ctl 6 table.out; ln casetab.ctl table.out
    msg=' input error: casetab.ctl, line 6: the output file "table.out" is the control file' ;;
  casetab_output_symlink_to_coeffs)
    from casetab_demo; ln -s coeffs.txt table.out; ctl 6 table.out
    msg=' input error: casetab.ctl, line 6: the output file "table.out" is the coefficient file' ;;
  # --- the sweeps: a result file made of the stem (line 7 / 6) -----------------
  magsweep_result_is_control)
    from magsweep_example; mv magsweep.ctl run1.pga.out
    answer=run1.pga.out
    msg=' input error: run1.pga.out, line 7: the result file "run1.pga.out" is the control file' ;;
  magsweep_result_symlink_to_coeffs)
    from magsweep_example; ln -s designed.txt run1.t1.000.out
    msg=' input error: magsweep.ctl, line 7: the result file "run1.t1.000.out" is the coefficient file' ;;
  magsweep_stem_path_to_coeffs)
    from magsweep_example; mkdir sub; mv designed.txt sub/c.pgv.out
    ctl 5 sub/c.pgv.out; ctl 7 ./sub/../sub/c
    msg=' input error: magsweep.ctl, line 7: the result file "./sub/../sub/c.pgv.out" is the coefficient file' ;;
  distsweep_result_hard_link_to_control)
    from distsweep_example; ln distsweep.ctl run1.t0.200.out
    msg=' input error: distsweep.ctl, line 6: the result file "run1.t0.200.out" is the control file' ;;
  distsweep_result_is_coeffs)
    from distsweep_example; mv designed.txt c.pga.out; ctl 4 c.pga.out; ctl 6 c
    msg=' input error: distsweep.ctl, line 6: the result file "c.pga.out" is the coefficient file' ;;
  # --- debug.out, opened before the control file is known -------------------
  debug_out_is_control)
    from magsweep_example; mv magsweep.ctl debug.out
    answer=debug.out
    msg=' input error: debug.out: the control file is debug.out, which the run writes' ;;
  debug_out_hard_link_is_control)
    from distsweep_example; ln distsweep.ctl debug.out; answer=./distsweep.ctl
    msg=' input error: ./distsweep.ctl: the control file is debug.out, which the run writes' ;;
  debug_out_is_coeffs)
    from distsweep_example; mv designed.txt debug.out; ctl 4 debug.out
    msg=' input error: distsweep.ctl, line 4: the coefficient file "debug.out" is debug.out, which the run writes' ;;
  debug_out_symlink_to_coeffs)
    from casetab_demo; ln -s coeffs.txt debug.out
    msg=' input error: casetab.ctl, line 4: the coefficient file "coeffs.txt" is debug.out, which the run writes' ;;
  # --- two periods, one result-file name -------------------------------------
  magsweep_periods_one_name)
    from magsweep_example; row_0104; ctl 21 3; ctl 23 "0.01 0.2"; echo 0.0104 >>magsweep.ctl
    msg=' input error: magsweep.ctl, line 24: the period 0.0104 gives the result file "run1.t0.010.out", as the period 0.01 of line 23 does' ;;
  distsweep_periods_one_name)
    from distsweep_example; row_0104; ctl 21 "0.0104 -1 0.2 0.01"; ctl 19 4
    msg=' input error: distsweep.ctl, line 21: the period 0.01 gives the result file "run1.t0.010.out", as the period 0.0104 of line 21 does' ;;
  # --- distance series without a value ---------------------------------------
  distsweep_rjbstart_negative)
    from distsweep_example; ctl 17 "-1 200 30"
    msg=' input error: distsweep.ctl, line 17: rjbstart is -1; it must be 0 or more' ;;
  distsweep_rjbstart_negative_one_distance)
    from distsweep_example; ctl 17 "-5 200 1"
    msg=' input error: distsweep.ctl, line 17: rjbstart is -5; it must be 0 or more' ;;
  distsweep_rjbstop_zero)
    from distsweep_example; ctl 17 "1 0 5"
    msg=' input error: distsweep.ctl, line 17: rjbstop is 0; with rjbstart above 0 and more than one distance it must be above 0' ;;
  distsweep_rjbstop_negative)
    from distsweep_example; ctl 17 "2,"; sed -i '17a -100 2' distsweep.ctl
    msg=' input error: distsweep.ctl, line 18: rjbstop is -100; with rjbstart above 0 and more than one distance it must be above 0' ;;
  # --- lines longer than the reader takes (4 MiB) ----------------------------
  control_file_without_line_end)
    from casetab_demo; truncate -s 64M big.ctl; answer=big.ctl
    msg=' input error: big.ctl, line 1: the line is longer than 4194304 bytes' ;;
  coeffs_line_too_long)
    from magsweep_example
    { head -n 4 designed.txt; head -c 5000000 /dev/zero | tr '\0' ' '; echo; tail -n +5 designed.txt; } >c.txt
    ctl 5 c.txt
    msg=' input error: c.txt, line 5: the line is longer than 4194304 bytes' ;;
  scenario_line_too_long)
    from casetab_demo; ctl 6 /dev/null; sed -i '$d' casetab.ctl
    { printf '0.2 6 10 760 0'; head -c 4194400 /dev/zero | tr '\0' ' '; printf '\nSTOP\n'; } >>casetab.ctl
    msg=' input error: casetab.ctl, line 20: the line is longer than 4194304 bytes' ;;
  *) echo "no case $name"; exit 2 ;;
esac

# The files before the run, links followed.
snapshot() { find . \( -type f -o -type l \) | sort | while read -r f; do printf '%s %s\n' "$f" "$(cksum <"$f")"; done; }
snapshot >"$out/before"
printf '%s\n' "$answer" | "$bin/$prog" >"$out/stdout" 2>"$out/stderr"
got=$?
snapshot >"$out/after"
fail=0
[ "$got" = "$status" ] || { echo "exit status $got, expected $status"; fail=1; }
last=$(tail -n 1 "$out/stdout")
last=${last#" Enter name of control file (cr = $prog.ctl): "}
[ "$last" = "$msg" ] || { echo "last console line:"; echo "$last"; echo "expected:"; echo "$msg"; fail=1; }
[ -s "$out/stderr" ] && { echo "unexpected standard error:"; cat "$out/stderr"; fail=1; }
# debug.out may be new (distsweep writes its lines of the coefficient file
# before it looks at the result files); everything else is as it was.
if ! grep -q '^\./debug\.out ' "$out/before"; then
  grep -v '^\./debug\.out ' "$out/after" >"$out/after2"; mv "$out/after2" "$out/after"
fi
if ! diff "$out/before" "$out/after" >"$out/diff"; then
  echo "files changed or added by a refused run:"; cat "$out/diff"; fail=1
fi
exit $fail
