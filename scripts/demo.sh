#!/usr/bin/env bash
# Build the three programs and run them on the files in examples/, in a scratch
# directory, answering each prompt with the default name; then draw one of the
# result files with the Python package.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/prereqs.sh
need_packages python
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset demo >/dev/null
cmake --preset python >/dev/null
cmake --build --preset python >/dev/null
bin="$PWD/build/demo"
package="$PWD/build/python/python"
work=$(mktemp -d)
cp examples/coeffs.txt examples/*.ctl "$work"
cd "$work"
for prog in casetab magsweep distsweep; do
  echo "== $prog"
  echo | "$bin/$prog"
  echo
done
for f in casetab.out magsweep.t0.200.out distsweep.pga.out; do
  echo "== $f"
  cat "$f"
done
picture="$work/distsweep.t0.200.png"
PYTHONPATH="$package" MPLBACKEND=Agg /usr/bin/python3 -m gmpe.plot distance \
  distsweep.t0.200.out --title "SA(0.2 s), reverse, V30 = 270 m/s: distsweep.t0.200.out" \
  -o "$picture" >/dev/null
echo "== all files written in $work:"
ls "$work"
echo "== picture of distsweep.t0.200.out (SA against distance, M 5 and 7, +-1 sigma): $picture"
