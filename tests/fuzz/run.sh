#!/usr/bin/env bash
# Fuzzes each target for a given time, all targets at once, and reports the
# executions (in all and per second) and findings of each.  Each target starts
# from its seeds and regression inputs.  Findings are written to
# build/fuzz/findings/<target>-crash-..., -leak-..., -timeout-...; each one
# becomes a regression input under tests/fuzz/regressions/<target>/.
#   tests/fuzz/run.sh [SECONDS] [TARGET...]      (default: 60 s, every target)
# The targets that read lines (the line reader, the free-form reader, casetab)
# take inputs up to 128 KiB, above the 64 KiB the line reader reads at a time,
# so that lines longer than its buffer are fuzzed too; the state of a
# coefficient table up to 16 KiB (a whole table); the others up to 8 KiB.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/prereqs.sh
need_packages
if ! command -v clang++ >/dev/null 2>&1 || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi
secs=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(freeform lines coeffs state casetab magsweep distsweep)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
out="$PWD/build/fuzz"
mkdir -p "$out/findings"
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  cp -n tests/fuzz/corpus/"$t"/* tests/fuzz/regressions/"$t"/* "$out/corpus/$t/" 2>/dev/null || true
  case $t in
    freeform | lines | casetab) max_len=131072 ;;
    state) max_len=16384 ;;  # a table of 120 rows is 14898 bytes
    *) max_len=8192 ;;
  esac
  "$out/tests/fuzz/fuzz_$t" "$out/corpus/$t" -max_total_time="$secs" -print_final_stats=1 \
    -artifact_prefix="$out/findings/$t-" -max_len=$max_len -timeout=30 -rss_limit_mb=2048 \
    >"$out/$t.log" 2>&1 &
done
wait || true
status=0
for t in "${targets[@]}"; do
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$out/$t.log")
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$out/$t.log")
  found=$(find "$out/findings" -name "$t-*" | wc -l)
  [ "$found" -ne 0 ] && status=1
  printf '%-10s %6s s  %12s executions  %7s/s  %3s findings  corpus %s\n' "$t" "$secs" "${execs:-?}" \
    "${rate:-?}" "$found" "$(ls "$out/corpus/$t" | wc -l)"
done
exit $status
