#!/usr/bin/env bash
# The programs against their surroundings: a console that cannot be written
# (a pipe that closes, a full device), a file-size limit, descriptors closed
# at start-up, standard input without bound or not readable (/dev/zero, a
# directory), and result files that another run is writing.  Each row runs a
# program on the input files of an example case (casetab: the twelve demo
# scenarios repeated, with a console message every other line) and checks
# the status, the console, standard error and every file left behind.
#
#   process.sh BINDIR CASESDIR CASE
set -u
bin=$1
cases=$(cd "$2" && pwd)
name=$3
work=$(mktemp -d)
out=$(mktemp -d)
trap 'rm -rf "$work" "$out"' EXIT
cd "$work" || exit 1

# from CASE: the input files of an example case; its expected files go to
# $out/expected, its console output to $out/stdout.expected.
from() {
  cp -R "$cases/$1/in/." .
  prog=$(cat "$cases/$1/cmd")
  mkdir -p "$out/expected"
  cp -R "$cases/$1/expected/." "$out/expected/"
  cp "$cases/$1/stdout" "$out/stdout.expected"
}
# many_scenarios N [SHIFT]: casetab.ctl with N demo scenarios (from the
# SHIFT-th on), each followed by a line with an invalid mechanism number, and
# the expected casetab.out; the console then holds far more than a pipe does.
many_scenarios() {
  local n=$1 shift_by=${2:-0} i
  from casetab_demo
  mapfile -t scen < <(sed -n '8,19p' "$cases/casetab_demo/in/casetab.ctl")
  mapfile -t res < <(sed -n '2,13p' "$cases/casetab_demo/expected/casetab.out")
  head -n 7 "$cases/casetab_demo/in/casetab.ctl" >casetab.ctl
  head -n 1 "$cases/casetab_demo/expected/casetab.out" >"$out/expected/casetab.out"
  for ((i = 0; i < n; i++)); do
    echo "${scen[(i + shift_by) % 12]}" >>casetab.ctl
    echo "0.0 6.0 10.0 760.0 3" >>casetab.ctl
    echo "${res[(i + shift_by) % 12]}" >>"$out/expected/casetab.out"
  done
  echo STOP >>casetab.ctl
}
# cut_by_limit KIB: casetab over 20000 scenario lines (three batches of its
# work: the twelve demo scenarios again and again, with lines that give no
# result among them) under a file-size limit of KIB KiB, which cuts
# casetab.out.  A line with an invalid mechanism number has 1000000 plus its
# line number for it, so that its console line names it.  Lines with no
# result: every 7th (that mechanism), every 11th (a period missing, two
# console lines), the scenario lines 8180 to 8200 (about the end of the first
# batch of 8192), 500 lines before result line 9621 (the one that holds byte
# 1400 KiB: 1433600 / 149 = 9621.5) and the line after each result line that
# ends at a whole KiB (result line k ends at byte 149 (k + 1): with 149 KiB
# the file ends there).  casetab.out must be the first KIB KiB of the whole
# file, and the console must have the console lines of every line before the
# last whole result line in the file, and of no line after it.
cut_by_limit() {
  local kib=$1 i r=0 run_left=500 after_kib=0 ln
  from casetab_demo
  mapfile -t scen < <(sed -n '8,19p' "$cases/casetab_demo/in/casetab.ctl")
  mapfile -t res < <(sed -n '2,13p' "$cases/casetab_demo/expected/casetab.out")
  head -n 7 "$cases/casetab_demo/in/casetab.ctl" >casetab.ctl
  head -n 1 "$cases/casetab_demo/expected/casetab.out" >"$out/expected/casetab.out"
  : >"$out/skips"  # per line with no result: the result lines before it, its console text
  for ((i = 1; i <= 20000; i++)); do
    ln=$((7 + i))
    if ((after_kib || i % 7 == 0 || (i >= 8180 && i <= 8200) || (r + 1 == 9621 && run_left > 0))); then
      ((r + 1 == 9621 && run_left > 0)) && run_left=$((run_left - 1))
      after_kib=0
      echo "0.0 6.0 10.0 760.0 $((1000000 + ln))" >>casetab.ctl
      printf '%d\t ERROR, imech = %d not valid; go to next record\n' $r $((1000000 + ln)) >>"$out/skips"
    elif ((i % 11 == 0)); then
      echo "0.123 6.0 10.0 760.0 0" >>casetab.ctl
      printf '%d\t per not found in gmpe coefficient file, go to next record\n%d\t per = 0.123\n' $r $r >>"$out/skips"
    else
      echo "${scen[r % 12]}" >>casetab.ctl
      echo "${res[r % 12]}" >>"$out/expected/casetab.out"
      r=$((r + 1))
      (((r + 1) % 1024 == 0)) && after_kib=1
    fi
  done
  echo STOP >>casetab.ctl
  (ulimit -f "$kib"; run; exit $status)
  status=$?
  expect_status 3
  expect_stderr ""
  local bytes=$((kib * 1024)) whole
  whole=$(((bytes - 149) / 149))  # the whole result lines within the limit
  { head -n 1 "$cases/casetab_demo/stdout"
    awk -F '\t' -v whole="$whole" '$1 < whole { print $2 }' "$out/skips"
    echo " error: cannot write casetab.out: File too large"; } >"$out/stdout.expected"
  expect_console
  [ "$(stat -c %s casetab.out)" = "$bytes" ] || { echo "casetab.out holds $(stat -c %s casetab.out) bytes"; fail=1; }
  expect_files casetab.out
}
# run [REDIRECTIONS...]: the program with the default answer at the prompt.
run() { eval "printf '\\n' | \"\$bin/\$prog\" >\"\$out/stdout\" 2>\"\$out/stderr\" $*"; status=$?; }
fail=0
expect_status() { [ "$status" = "$1" ] || { echo "exit status $status, expected $1"; fail=1; }; }
expect_stderr() {
  printf '%s' "$1" | cmp -s - "$out/stderr" || { echo "standard error:"; cat "$out/stderr"; echo "expected:"; printf '%s' "$1"; fail=1; }
}
expect_console() { cmp -s "$out/stdout.expected" "$out/stdout" || { echo "console output differs:"; diff "$out/stdout.expected" "$out/stdout" | head; fail=1; }; }
# expect_files [FILE...]: every expected file is there and as expected (the
# FILEs need only be a first part of it); every other file is an input.
expect_files() {
  local f partial=" $* "
  for f in $(cd "$out/expected" && ls); do
    if [[ $partial == *" $f "* ]]; then
      [ -f "$f" ] && head -c "$(stat -c %s "$f")" "$out/expected/$f" | cmp -s - "$f" ||
        { echo "$f is not a first part of the expected file"; fail=1; }
    else
      cmp -s "$out/expected/$f" "$f" || { echo "$f differs from the expected file"; fail=1; }
    fi
  done
}
msg_prompt=" Enter name of control file (cr = casetab.ctl): "

case $name in
  # --- the console cannot be written: the results are all there, status 3 ----
  casetab_console_pipe_closes)
    many_scenarios 6000
    printf '\n' | "$bin/casetab" 2>"$out/stderr" | head -c 10 >"$out/stdout"
    status=${PIPESTATUS[1]}
    expect_status 3
    expect_stderr $' error: cannot write standard output: Broken pipe\n'
    [ "$(cat "$out/stdout")" = "${msg_prompt:0:10}" ] || { echo "console: $(cat "$out/stdout")"; fail=1; }
    expect_files ;;
  casetab_console_full)
    many_scenarios 3000; run ">/dev/full"
    expect_status 3
    expect_stderr $' error: cannot write standard output: No space left on device\n'
    expect_files ;;
  magsweep_console_full)
    from magsweep_example; run ">/dev/full"
    expect_status 3
    expect_stderr $' error: cannot write standard output: No space left on device\n'
    expect_files ;;
  distsweep_console_full)
    from distsweep_example; run ">/dev/full"
    expect_status 3
    expect_stderr $' error: cannot write standard output: No space left on device\n'
    expect_files ;;
  magsweep_console_full_and_input_error)
    # The stop keeps its status; its message goes to standard error as well.
    from magsweep_limit_name; run ">/dev/full"
    expect_status 2
    expect_stderr " input error: magsweep.ctl, line 7: result file name \"ssssssssssssssssssssssssssssssssssssssss...\" is longer than 80 characters
 error: cannot write standard output: No space left on device
"
    expect_files ;;
  # --- a file-size limit: the write fails and is reported as any other -------
  casetab_file_size_limit)
    many_scenarios 3000; (ulimit -f 64; run; exit $status)
    status=$?
    expect_status 3
    [ "$(tail -n 1 "$out/stdout")" = " error: cannot write casetab.out: File too large" ] || { echo "last line: $(tail -n 1 "$out/stdout")"; fail=1; }
    [ "$(stat -c %s casetab.out)" = 65536 ] || { echo "casetab.out holds $(stat -c %s casetab.out) bytes"; fail=1; }
    expect_files casetab.out ;;
  casetab_file_size_limit_in_first_batch)
    cut_by_limit 100 ;;
  casetab_file_size_limit_at_line_end)
    cut_by_limit 149 ;;
  casetab_file_size_limit_after_skips)
    cut_by_limit 1400 ;;
  casetab_file_size_limit_after_a_long_run)
    # The messages that wait for the result line after them are bounded:
    # past 1 MiB they go out, at the end of a batch, once the file has every
    # line before them.  Five result lines, 30000 lines with an invalid
    # mechanism (47 bytes of console each), then result lines, under a limit
    # of 1 KiB that the sixth result line (bytes 894 to 1043) passes (the
    # console goes through a pipe, out of the limit).  In batches of 8192
    # lines the third ends with 24571 messages held (1154837 bytes, the first
    # time past 1048576), which go out; the 5429 of the fourth batch wait for
    # the sixth result line, which the file never has whole, and do not.
    many_scenarios 0
    sed -i '$d' casetab.ctl
    for ((i = 0; i < 5; i++)); do
      echo "${scen[i]}" >>casetab.ctl; echo "${res[i]}" >>"$out/expected/casetab.out"
    done
    msg=" ERROR, imech = 3 not valid; go to next record"
    [ $((${#msg} + 1)) = 47 ] || { echo "the message is not of 47 bytes"; fail=1; }
    { head -n 1 "$cases/casetab_demo/stdout"
      for ((i = 0; i < 24571; i++)); do echo "$msg"; done
      echo " error: cannot write casetab.out: File too large"; } >"$out/stdout.expected"
    for ((i = 0; i < 30000; i++)); do echo "0.0 6.0 10.0 760.0 3"; done >>casetab.ctl
    for ((i = 5; i < 20; i++)); do
      echo "${scen[i % 12]}" >>casetab.ctl; echo "${res[i % 12]}" >>"$out/expected/casetab.out"
    done
    echo STOP >>casetab.ctl
    (ulimit -f 1; printf '\n' | "$bin/casetab" 2>"$out/stderr") | cat >"$out/stdout"
    status=${PIPESTATUS[0]}
    expect_status 3
    expect_stderr ""
    expect_console
    [ "$(stat -c %s casetab.out)" = 1024 ] || { echo "casetab.out holds $(stat -c %s casetab.out) bytes"; fail=1; }
    expect_files casetab.out ;;
  distsweep_file_size_limit)
    from distsweep_example; (ulimit -f 1; run; exit $status)
    status=$?
    expect_status 3
    [ "$(tail -n 1 "$out/stdout")" = " error: cannot write run1.pga.out: File too large" ] ||
      { echo "last line: $(tail -n 1 "$out/stdout")"; fail=1; }
    rm -f "$out/expected/run1.pgv.out" "$out/expected/run1.t0.200.out"
    expect_files run1.pga.out debug.out ;;
  distsweep_file_size_limit_debug_out)
    # 100 periods, the example's three and a missing one (0.5) again and
    # again, under a limit of 3 KiB: every result file fits, debug.out (a
    # line per period found) does not.  The console has the lines of each
    # missing period whose debug.out lines before it are all in the file,
    # and none of a later one: the run stops before that one's.
    from distsweep_example
    sed -i '/^! number of periods/,$d' distsweep.ctl
    { echo "! number of periods"; echo 100; echo "! periods"
      for ((i = 0; i < 25; i++)); do echo "0 -1 0.2 0.5"; done; } >>distsweep.ctl
    mapfile -t rows < <(grep '^ index_per' "$out/expected/debug.out")
    grep -v '^ index_per' "$out/expected/debug.out" >"$out/debug.head"
    cp "$out/debug.head" "$out/expected/debug.out"
    head -n 1 "$cases/distsweep_example/stdout" >"$out/stdout.expected"
    bytes=$(stat -c %s "$out/debug.head")
    for ((i = 0; i < 25; i++)); do
      printf '%s\n' "${rows[@]}" >>"$out/expected/debug.out"
      bytes=$((bytes + ${#rows[0]} + ${#rows[1]} + ${#rows[2]} + 3))
      ((bytes > 3072)) && break
      printf ' per not found in gmpe coefficient file, returning for another period\n per = 0.5\n' >>"$out/stdout.expected"
    done
    echo " error: cannot write debug.out: File too large" >>"$out/stdout.expected"
    (ulimit -f 3; run; exit $status)
    status=$?
    expect_status 3
    expect_stderr ""
    expect_console
    [ "$(stat -c %s debug.out)" = 3072 ] || { echo "debug.out holds $(stat -c %s debug.out) bytes"; fail=1; }
    expect_files debug.out ;;
  help_and_version_stdout_not_writable)
    # --help and --version end as a run does when standard output cannot be
    # written: a pipe whose reader has gone (not a death by SIGPIPE) or a full
    # device gives status 3 and the line on standard error that says why.
    mkfifo "$out/pipe"
    for prog in casetab magsweep distsweep; do
      for arg in --help --version; do
        for to in pipe full; do
          if [ $to = pipe ]; then
            # Opened for reading and writing, then for writing, then the first
            # closed: a pipe with no reader left.
            exec 3<>"$out/pipe" 4>"$out/pipe" 3<&-
            "$bin/$prog" "$arg" >&4 2>"$out/stderr"
            status=$?
            exec 4>&-
            reason="Broken pipe"
          else
            "$bin/$prog" "$arg" >/dev/full 2>"$out/stderr"
            status=$?
            reason="No space left on device"
          fi
          [ "$status" = 3 ] || { echo "$prog $arg into $to: exit status $status, expected 3"; fail=1; }
          [ "$(cat "$out/stderr")" = " error: cannot write standard output: $reason" ] ||
            { echo "$prog $arg into $to: standard error: $(cat "$out/stderr")"; fail=1; }
        done
      done
    done
    [ -z "$(ls -A)" ] || { echo "files were written: $(ls -A)"; fail=1; } ;;
  simd_setting_not_a_target)
    # A GMPE_SIMD that is not exactly a target's name stops every program
    # (status 2) with a message naming the targets, before it asks for or
    # writes anything: the working directory stays empty.
    for prog in casetab magsweep distsweep; do
      for simd in garbage AVX2 "avx2 " " portable" "avx2,avx512"; do
        rm -rf "$work/t" && mkdir "$work/t" && cd "$work/t" || exit 1
        printf '\n' | GMPE_SIMD=$simd "$bin/$prog" >"$out/stdout" 2>"$out/stderr"
        status=$?
        [ "$status" = 2 ] || { echo "$prog, GMPE_SIMD=\"$simd\": exit status $status, expected 2"; fail=1; }
        [ "$(cat "$out/stdout")" = " error: GMPE_SIMD=\"$simd\" is not a target (avx512, avx2, vector, portable)" ] ||
          { echo "$prog, GMPE_SIMD=\"$simd\": console: $(cat "$out/stdout")"; fail=1; }
        [ -s "$out/stderr" ] && { echo "$prog, GMPE_SIMD=\"$simd\": standard error: $(cat "$out/stderr")"; fail=1; }
        [ -z "$(ls -A)" ] || { echo "$prog, GMPE_SIMD=\"$simd\": files were written: $(ls -A)"; fail=1; }
        cd "$work" || exit 1
      done
    done
    rm -rf "$work/t" ;;
  simd_setting_empty)
    # An empty GMPE_SIMD is as none: the run as usual.
    from casetab_demo; (export GMPE_SIMD=; run; exit $status)
    status=$?
    expect_status 0
    expect_stderr ""
    expect_console
    expect_files ;;
  # --- descriptors closed at start-up: no file takes their place -------------
  magsweep_stdout_closed)
    from magsweep_example; run ">&-"
    expect_status 0
    expect_stderr ""
    expect_files ;;
  distsweep_stderr_closed)
    # The report of the full console must not land in debug.out.
    from distsweep_example; run ">/dev/full 2>&-"
    expect_status 3
    expect_files ;;
  casetab_stdin_closed)
    from casetab_demo; printf '' >"$out/stdout.expected"
    "$bin/casetab" <&- >"$out/stdout" 2>"$out/stderr"
    status=$?
    expect_status 2
    [ "$(cat "$out/stdout")" = "$msg_prompt
 input error: standard input: input ended at the prompt for the control file name" ] ||
      { echo "console:"; cat "$out/stdout"; fail=1; }
    [ -s debug.out ] && { echo "debug.out is not empty"; fail=1; } ;;
  # --- standard input without bound, or no input at all: an input error ----
  casetab_stdin_zero)
    # /dev/zero: one line without end; the reader stops at the bound (the
    # timeout only keeps a reader without one from hanging the test).
    from casetab_demo
    timeout 300 "$bin/casetab" </dev/zero >"$out/stdout" 2>"$out/stderr"
    status=$?
    expect_status 2
    expect_stderr ""
    [ "$(cat "$out/stdout")" = "$msg_prompt
 input error: standard input, line 1: the line is longer than 4194304 bytes" ] ||
      { echo "console:"; head -c 300 "$out/stdout"; fail=1; }
    [ -s debug.out ] && { echo "debug.out is not empty"; fail=1; }
    [ -e casetab.out ] && { echo "casetab.out was written"; fail=1; } ;;
  magsweep_stdin_long_second_answer)
    # The line is counted among the answers; one of exactly 4 MiB would be taken.
    from magsweep_example
    { printf 'absent.ctl\n'; head -c 4194305 /dev/zero | tr '\0' m; printf '\n'; } |
      "$bin/magsweep" >"$out/stdout" 2>"$out/stderr"
    status=$?
    expect_status 2
    expect_stderr ""
    [ "$(cat "$out/stdout")" = " Enter name of control file (cr = magsweep.ctl):  ******* FILE DOES NOT EXIST ******* 
 Enter name of control file (cr = magsweep.ctl): 
 input error: standard input, line 2: the line is longer than 4194304 bytes" ] ||
      { echo "console:"; head -c 300 "$out/stdout"; fail=1; }
    ls run1.* >/dev/null 2>&1 && { echo "a result file was written"; fail=1; } ;;
  distsweep_stdin_directory)
    from distsweep_example
    "$bin/distsweep" <. >"$out/stdout" 2>"$out/stderr"
    status=$?
    expect_status 2
    expect_stderr ""
    [ "$(cat "$out/stdout")" = " Enter name of control file (cr = distsweep.ctl): 
 input error: standard input: cannot read: Is a directory" ] ||
      { echo "console:"; cat "$out/stdout"; fail=1; }
    [ -s debug.out ] && { echo "debug.out is not empty"; fail=1; }
    ls run1.* >/dev/null 2>&1 && { echo "a result file was written"; fail=1; } ;;
  # --- a result file another run is writing ---------------------------------
  casetab_output_locked)
    from casetab_demo; echo "another run's line" >casetab.out
    printf '\n' | flock -o casetab.out "$bin/casetab" >"$out/stdout" 2>"$out/stderr"
    status=$?
    expect_status 3
    [ "$(tail -n 1 "$out/stdout")" = " error: cannot write casetab.out: another run is writing it" ] ||
      { echo "last line: $(tail -n 1 "$out/stdout")"; fail=1; }
    [ "$(cat casetab.out)" = "another run's line" ] || { echo "casetab.out was changed"; fail=1; } ;;
  magsweep_fourth_file_locked)
    # The periods 0.0 0.2 1.0 -1.0: the files before the locked one are written.
    from magsweep_example; echo "another run's line" >run1.pgv.out
    printf '\n' | flock -o run1.pgv.out "$bin/magsweep" >"$out/stdout" 2>"$out/stderr"
    status=$?
    expect_status 3
    [ "$(tail -n 1 "$out/stdout")" = " error: cannot write run1.pgv.out: another run is writing it" ] ||
      { echo "last line: $(tail -n 1 "$out/stdout")"; fail=1; }
    [ "$(cat run1.pgv.out)" = "another run's line" ] || { echo "run1.pgv.out was changed"; fail=1; }
    rm "$out/expected/run1.pgv.out"
    expect_files ;;
  distsweep_debug_out_locked)
    # Another distsweep is writing debug.out: this one refuses before it
    # empties the file, and writes no result file.
    from distsweep_example; echo "another run's line" >debug.out
    printf '\n' | flock -o debug.out "$bin/distsweep" >"$out/stdout" 2>"$out/stderr"
    status=$?
    expect_status 3
    expect_stderr ""
    [ "$(cat "$out/stdout")" = " Enter name of control file (cr = distsweep.ctl):  error: cannot write debug.out: another run is writing it" ] ||
      { echo "console: $(cat "$out/stdout")"; fail=1; }
    [ "$(cat debug.out)" = "another run's line" ] || { echo "debug.out was changed"; fail=1; }
    ls run1.* >/dev/null 2>&1 && { echo "a result file was written"; fail=1; } ;;
  casetab_debug_out_locked)
    # casetab writes nothing into debug.out: it leaves the file another run
    # is writing as it is and runs as usual.
    from casetab_demo; echo "another run's line" >debug.out
    printf '\n' | flock -o debug.out "$bin/casetab" >"$out/stdout" 2>"$out/stderr"
    status=$?
    expect_status 0
    expect_stderr ""
    expect_console
    [ "$(cat debug.out)" = "another run's line" ] || { echo "debug.out was changed"; fail=1; }
    rm "$out/expected/debug.out"
    expect_files ;;
  casetab_two_runs_at_once)
    # Two runs of other scenario lists, one output file: afterwards it is one
    # run's whole output; a run that found it being written said so.
    many_scenarios 4000 5; mv casetab.ctl b.ctl; mv "$out/expected/casetab.out" "$out/b.out"
    many_scenarios 4000 0; mv casetab.ctl a.ctl; mv "$out/expected/casetab.out" "$out/a.out"
    for ((r = 0; r < 20; r++)); do
      rm -f casetab.out
      (printf 'a.ctl\n' | "$bin/casetab" >"$out/a.stdout" 2>&1; echo $? >"$out/a.status") &
      (printf 'b.ctl\n' | "$bin/casetab" >"$out/b.stdout" 2>&1; echo $? >"$out/b.status") &
      wait
      for v in a b; do
        s=$(cat "$out/$v.status")
        if [ "$s" = 3 ]; then
          [ "$(tail -n 1 "$out/$v.stdout")" = " error: cannot write casetab.out: another run is writing it" ] ||
            { echo "round $r: run $v: $(tail -n 1 "$out/$v.stdout")"; fail=1; }
        elif [ "$s" != 0 ]; then
          echo "round $r: run $v ended with status $s"; fail=1
        fi
      done
      cmp -s casetab.out "$out/a.out" || cmp -s casetab.out "$out/b.out" ||
        { echo "round $r: casetab.out is neither run's output"; fail=1; }
    done ;;
  *) echo "no case $name"; exit 2 ;;
esac
exit $fail
