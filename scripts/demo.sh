#!/usr/bin/env bash
# Build the three programs and run them on the files in examples/, in a scratch
# directory, answering each prompt with the default name.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/prereqs.sh
need_packages
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset demo >/dev/null
bin="$PWD/build/demo"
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
echo "== all files written in $work:"
ls "$work"
