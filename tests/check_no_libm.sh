#!/usr/bin/env bash
# The programs, the library and the Python extension reference none of the C
# library's exp, log or pow functions (expf, logf, log10f, powf, exp2, expm1,
# log1p, ...) nor its trigonometric ones (sin, cos, sincos, tan, asin, acos,
# atan, atan2, hypot, ...): every one they use is the library's own.
#   check_no_libm.sh FILE...
# NM, when set, is the nm to read them with (a cross toolchain's).
set -euo pipefail
status=0
for f in "$@"; do
  found=$("${NM:-nm}" -u "$f" | sed -n 's/^ *U \([A-Za-z0-9_]*\).*/\1/p' |
          grep -E '^_*(exp|log|pow|a?sin|a?cos|a?tan|hypot)[a-z0-9]*(_finite)?$' | sort -u || true)
  if [ -n "$found" ]; then
    echo "$f references: $found"
    status=1
  fi
done
exit $status
