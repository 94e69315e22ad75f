#!/usr/bin/env bash
# The object code of the lanes (lanes.cpp): AVX-512 instructions only in the
# functions compiled for that target (named ..._avx512), 256-bit ones only in
# those and AVX2's (..._avx2), and no out-of-line
# copy of an element kernel (common/kernel.h) or of the lanes' views of
# their operands, which a function compiled for a wider target could share
# with baseline code.  (The lambdas that hand a lane to the scalar function
# are functions of the baseline wherever they stand, and so is a copy with no
# instruction of a wider target, which a build that does not optimise may
# leave out of line.)
#   check_lane_code.sh OBJECT
# OBJDUMP, when set, is the objdump to read it with.
set -euo pipefail
dis=$("${OBJDUMP:-objdump}" -d --no-show-raw-insn -C "$1")
status=0
wide=$(awk '/^[0-9a-f]+ <.*>:$/ { name = $0; next } /%zmm|%k[0-7]/ { print name }' <<<"$dis" | sort -u |
       grep -v '_avx512(' || true)
if [ -n "$wide" ]; then
  echo "AVX-512 instructions outside the AVX-512 target's functions:"
  echo "$wide"
  status=1
fi
# 256-bit registers only in the AVX2 and AVX-512 targets' functions (the
# vector target is the baseline's).
wide=$(awk '/^[0-9a-f]+ <.*>:$/ { name = $0; next } /%ymm/ { print name }' <<<"$dis" | sort -u |
       grep -v -E '_avx(2|512)\(' || true)
if [ -n "$wide" ]; then
  echo "AVX instructions outside the AVX2 and AVX-512 targets' functions:"
  echo "$wide"
  status=1
fi
# (A copy is looked for by its instructions: one with VEX or EVEX encodings,
# those of AVX, was compiled for a wider target; a copy of baseline code,
# which a build that does not optimise leaves out of line, is the one every
# caller may share.)
copies=$(awk '/^[0-9a-f]+ <.*>:$/ { name = $0; next }
              name ~ /gmpe::(elem|kernels)::|gmpe::lanes::.*_(lanes|all|scalar|block)\(|lane_columns|block_nonlinear|uniform_nonlinear/ &&
              name !~ /\{lambda/ && $2 ~ /^v[a-z]/ { print name }' <<<"$dis" | sort -u || true)
if [ -n "$copies" ]; then
  echo "kernels not inlined:"
  echo "$copies"
  status=1
fi
exit $status
