#!/usr/bin/env bash
# Build the three programs and run them on the files in examples/, in a scratch
# directory, answering each prompt with the default name; then draw one of the
# result files with the Python package; and build the web page (WebAssembly)
# and say how to open it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/prereqs.sh
need_packages python web
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset demo >/dev/null
cmake --preset python >/dev/null
cmake --build --preset python >/dev/null
cmake --workflow --preset web >/dev/null
bin="$PWD/build/demo"
page="$PWD/build/web/web/page"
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
echo "== the web page (the same library in WebAssembly), built in $page; to open it:"
echo "   cd $page && python3 -m http.server 8000"
echo "   then http://localhost:8000/?period=0.2&m=6.5&rjb=10&v30=760&mech=S"
