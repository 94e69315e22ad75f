#!/usr/bin/env bash
# The programs with the C library's exponential, logarithm and power functions
# made to abort (tests/libm_abort.cpp loaded ahead with LD_PRELOAD): every
# end-to-end case and casetab's run of many batches still pass, and the three programs on the files in
# examples/ write the same files and the same console output as without it.
# First the probe shows the preload bites: each of the replaced functions,
# called through the dynamic loader, aborts the probe under it and not without;
# and the loader takes the library into each program.
#
#   libm_preload.sh BINDIR PRELOAD_LIB PROBE E2E_DIR EXAMPLES_DIR [RUNTIME]
# RUNTIME, a sanitizer's run-time library, is loaded ahead of PRELOAD_LIB (it
# must come first of all).
set -u
bin=$(cd "$1" && pwd)
lib=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")  # the loader looks for it from other directories
probe=$3
e2e=$(cd "$4" && pwd)
examples=$(cd "$5" && pwd)
preload=$lib
[ -n "${6:-}" ] && preload="$6 $lib"
progs=(casetab magsweep distsweep)
fns=(expf logf log10f powf exp2f exp10f expm1f log1pf log2f exp log log10 pow exp2 exp10 expm1 log1p log2)
wrap=$(mktemp -d)
plain=$(mktemp -d)
pre=$(mktemp -d)
trap 'rm -rf "$wrap" "$plain" "$pre"' EXIT
fail=0

for f in "${fns[@]}"; do
  "$probe" "$f" >/dev/null 2>&1
  s=$?
  [ "$s" = 0 ] || { echo "probe $f: status $s without the preload"; fail=1; }
  { (LD_PRELOAD=$preload exec "$probe" "$f") >/dev/null 2>&1; } 2>/dev/null  # no "Aborted" from the shell
  s=$?
  [ "$s" = 134 ] || { echo "probe $f: status $s under the preload, not 134 (SIGABRT): the preload does not bite"; fail=1; }
done
for p in "${progs[@]}"; do
  LD_TRACE_LOADED_OBJECTS=1 LD_PRELOAD=$preload "$bin/$p" 2>&1 | grep -qF "$lib" ||
    { echo "$p: the dynamic loader does not take in $lib"; fail=1; }
done
[ "$fail" = 0 ] || exit 1

# Programs of the same names that run the real ones under the preload.
for p in "${progs[@]}"; do
  printf '#!/usr/bin/env bash\nLD_PRELOAD=%q exec %q "$@"\n' "$preload" "$bin/$p" >"$wrap/$p"
  chmod +x "$wrap/$p"
done

n=0
for case_dir in "$e2e"/cases/* "$e2e"/hand/*; do
  [ -d "$case_dir" ] || continue
  n=$((n + 1))
  if ! out=$(bash "$e2e/run_case.sh" "$wrap" "$case_dir" 2>&1); then
    echo "case $(basename "$case_dir") under the preload:"; echo "$out"; fail=1
  fi
done
[ "$n" -gt 0 ] || { echo "no end-to-end cases under $e2e"; fail=1; }
# casetab over more scenario lines than one batch of its work.
if ! out=$(bash "$e2e/batches.sh" "$wrap" "$e2e/cases/casetab_demo" stop 2>&1); then
  echo "casetab's batches under the preload:"; echo "$out"; fail=1
fi

# The demo: each program on examples/, the prompt answered with the default.
for d in "$plain" "$pre"; do
  cp "$examples"/coeffs.txt "$examples"/*.ctl "$d/"
done
for p in "${progs[@]}"; do
  (cd "$plain" && echo | "$bin/$p" >"$plain/.stdout.$p" 2>"$plain/.stderr.$p"; echo $? >"$plain/.status.$p")
  (cd "$pre" && echo | LD_PRELOAD=$preload "$bin/$p" >"$pre/.stdout.$p" 2>"$pre/.stderr.$p"; echo $? >"$pre/.status.$p")
done
(cd "$plain" && find . -type f | sort) >"$wrap/plain.list"
(cd "$pre" && find . -type f | sort) >"$wrap/pre.list"
if ! diff -u "$wrap/plain.list" "$wrap/pre.list"; then
  echo "the demo under the preload leaves other files"; fail=1
fi
files=0
while read -r f; do
  files=$((files + 1))
  cmp "$plain/$f" "$pre/$f" || { diff -u "$plain/$f" "$pre/$f" | head -20; fail=1; }
done <"$wrap/plain.list"
for p in "${progs[@]}"; do
  [ "$(cat "$plain/.status.$p")" = 0 ] || { echo "demo $p: status $(cat "$plain/.status.$p")"; fail=1; }
done
ls "$plain"/*.out >/dev/null 2>&1 || { echo "the demo wrote no result file"; fail=1; }
echo "$n end-to-end cases, casetab's batches and the demo's $files files (console, status and results) under the preload"
exit $fail
