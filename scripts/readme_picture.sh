#!/usr/bin/env bash
# Draws docs/images/python-tour.png, the picture of the README's Python tour,
# from the files in examples/: on the left the spectrum of M 6.5 at 10 km on
# a 760 m/s site, strike-slip, from the model; on the right what distsweep
# writes for examples/distsweep.ctl at 0.2 s, read back from its result file.
#
#   scripts/readme_picture.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/prereqs.sh
need_packages python
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset python >/dev/null
cmake --build --preset python >/dev/null
top=$PWD
out=$(realpath -m "${1:-docs/images/python-tour.png}")
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/coeffs.txt examples/distsweep.ctl "$work"
(cd "$work" && "$top/build/python/distsweep" distsweep.ctl >/dev/null)

PYTHONPATH="$top/build/python/python" MPLBACKEND=Agg /usr/bin/python3 - "$work" "$out" <<'EOF'
import sys
from pathlib import Path

from matplotlib.figure import Figure

import gmpe
import gmpe.plot

work, out = Path(sys.argv[1]), sys.argv[2]
coeffs = gmpe.Coefficients(work / "coeffs.txt")
fig = Figure(figsize=(12.0, 4.6), layout="constrained")
left, right = fig.subplots(1, 2)
gmpe.plot.spectrum(coeffs, 6.5, 10.0, v30=760.0, mechanism="S", ax=left)
frame = gmpe.read_sweep(work / "distsweep.t0.200.out")
gmpe.plot.sweep(frame, ax=right,
                title="SA(0.2 s), reverse, V30 = 270 m/s: distsweep.t0.200.out")
fig.savefig(out, dpi=90, metadata={"Software": None})
print(f"wrote {out}")
EOF
