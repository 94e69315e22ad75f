#!/usr/bin/env bash
# The package installed both ways gives the same floats as the one in the build
# tree: cmake --install into a prefix (found through PYTHONPATH), and
# pip install --no-build-isolation --no-index of a copy of the sources in a
# virtual environment over the interpreter's packages; pip install -e refused.
# Usage: install_check.sh <python> <source dir> <build dir> <work dir>
set -euo pipefail
python=$1 src=$2 build=$3 work=$4
rm -rf "$work" && mkdir -p "$work"

probe='import gmpe, sys
c = gmpe.Coefficients(sys.argv[1])
p = gmpe.predict(c, c.periods[:, None], [4.5, 6.0, 7.5], [[[0.0]], [[30.0]]], 400.0, "R", threads=2)
print(gmpe.__file__)
print(b"".join(getattr(p, k).tobytes() for k in p.fields).hex())'
coeffs=$src/examples/coeffs.txt

want=$(PYTHONPATH=$build/python "$python" -c "$probe" "$coeffs" | tail -1)

# cmake --install
cmake --install "$build" --prefix "$work/prefix" >/dev/null
site=$(cd "$work/prefix" && ls -d lib/python3*/site-packages)
out=$(cd "$work" && PYTHONPATH=$work/prefix/$site "$python" -c "$probe" "$coeffs")
case $(head -1 <<<"$out") in "$work/prefix/"*) ;; *) echo "cmake --install: imported $(head -1 <<<"$out")"; exit 1;; esac
[ "$(tail -1 <<<"$out")" = "$want" ] || { echo "cmake --install: other results"; exit 1; }
echo "cmake --install: same results"

# pip install in a virtual environment
if ! "$python" -c 'import skbuild, ensurepip' 2>/dev/null; then
  echo "pip install: skipped (no scikit-build or venv for $python)"
  exit 0
fi
mkdir "$work/src"
tar -C "$src" --exclude=./build --exclude=./_skbuild --exclude=./.git --exclude='*.egg-info' -cf - . |
  tar -C "$work/src" -xf -
"$python" -m venv --system-site-packages "$work/env"
(cd "$work/src" && "$work/env/bin/python" -m pip install -q --no-build-isolation --no-index . ) >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; exit 1; }
out=$(cd "$work" && "$work/env/bin/python" -c "$probe" "$coeffs")
case $(head -1 <<<"$out") in "$work/env/"*) ;; *) echo "pip install: imported $(head -1 <<<"$out")"; exit 1;; esac
[ "$(tail -1 <<<"$out")" = "$want" ] || { echo "pip install: other results"; exit 1; }
echo "pip install: same results"

# pip install -e: refused with a message, before anything is built
if (cd "$work/src" && "$work/env/bin/python" -m pip install -q --no-build-isolation --no-index -e . ) \
    >"$work/pip-e.log" 2>&1; then
  echo "pip install -e: not refused"; exit 1
fi
grep -q "an editable install (pip install -e) is not supported" "$work/pip-e.log" ||
  { cat "$work/pip-e.log"; exit 1; }
echo "pip install -e: refused"
rm -rf "$work"
