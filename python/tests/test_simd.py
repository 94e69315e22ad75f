"""predict gives the same bytes whichever lanes the library evaluates over.

GMPE_SIMD forces a target for a whole process (the library reads it once), so
each target runs in a process of its own on the same scenarios: random ones
over every row and mechanism code, and the edges of the site terms (v30 at and
either side of 180, 300 and 760 m/s, rjb 0, NaN inputs, normal faulting at
10 s; predict refuses unknown mechanisms and periods without a row before the
library sees them).  The portable target, one scenario at a time, is the
reference; every output is compared bit for bit (any NaN matching any NaN).
"""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import gmpe
from conftest import EXAMPLES

TARGETS = ("portable", "vector", "avx2", "avx512")

CHILD = r"""
import sys
import numpy as np
import gmpe
from gmpe import _gmpe

c = gmpe.Coefficients(sys.argv[1])
rng = np.random.default_rng(17)
n = 50000
per = rng.choice(c.periods, n).astype(np.float32)
m = rng.uniform(3.0, 9.0, n).astype(np.float32)
rjb = (rng.uniform(0.0, 300.0, n) * rng.uniform(0.0, 1.0, n)).astype(np.float32)
v30 = rng.uniform(100.0, 2000.0, n).astype(np.float32)
edges = np.array([np.nextafter(np.float32(v), np.float32(-np.inf)) for v in (180, 300, 760)] +
                 [180, 300, 760] +
                 [np.nextafter(np.float32(v), np.float32(np.inf)) for v in (180, 300, 760)] + [np.nan],
                 dtype=np.float32)
pick = rng.integers(0, 4, n) == 0
v30[pick] = rng.choice(edges, pick.sum())
rjb[rng.integers(0, 20, n) == 0] = 0.0
m[rng.integers(0, 200, n) == 0] = np.nan
rjb[rng.integers(0, 200, n) == 0] = np.nan
mech = rng.choice(np.array(list("USNRusnr")), n, p=[0.22, 0.22, 0.22, 0.22, 0.03, 0.03, 0.03, 0.03])
p = gmpe.predict(c, per, m, rjb, v30, mech, threads=3)
np.savez(sys.argv[2], target=_gmpe.simd_target(), **{k: getattr(p, k) for k in p.fields})
"""


def run_target(tmp_path: Path, simd: str) -> dict[str, np.ndarray]:
    out = tmp_path / f"{simd}.npz"
    env = dict(os.environ, GMPE_SIMD=simd)
    subprocess.run([sys.executable, "-c", CHILD, str(EXAMPLES / "coeffs.txt"), str(out)], env=env, check=True)
    with np.load(out) as z:
        return {k: z[k] for k in z.files}


REFUSED_CHILD = r"""
import sys
import gmpe
from gmpe import _gmpe

c = gmpe.Coefficients(sys.argv[1])
for call in (_gmpe.simd_target, lambda: gmpe.predict(c, 0.0, 6.0, 10.0, 760.0, "U")):
    try:
        call()
    except RuntimeError as e:
        print(e)
    else:
        print("no error")
"""


@pytest.mark.parametrize("simd", ["garbage", "AVX2", "avx2 ", " portable", "avx-512"])
def test_a_gmpe_simd_that_names_no_target_raises(simd: str) -> None:
    env = dict(os.environ, GMPE_SIMD=simd)
    run = subprocess.run([sys.executable, "-c", REFUSED_CHILD, str(EXAMPLES / "coeffs.txt")], env=env,
                         capture_output=True, text=True, check=True)
    message = f'error: GMPE_SIMD="{simd}" is not a target (avx512, avx2, vector, portable)'
    assert run.stdout.splitlines() == [message, message]


def test_an_empty_gmpe_simd_is_as_none() -> None:
    child = "from gmpe import _gmpe; print(_gmpe.simd_target())"
    unset = {k: v for k, v in os.environ.items() if k != "GMPE_SIMD"}
    targets = [subprocess.run([sys.executable, "-c", child], env=env, capture_output=True, text=True,
                              check=True).stdout.strip()
               for env in (unset, dict(unset, GMPE_SIMD=""))]
    assert targets[0] in TARGETS
    assert targets[1] == targets[0]


def test_simd_target_names_the_lanes_in_use() -> None:
    from gmpe import _gmpe
    forced = os.environ.get("GMPE_SIMD")
    assert _gmpe.simd_target() in TARGETS
    if forced == "portable":
        assert _gmpe.simd_target() == "portable"


def test_every_target_gives_the_bytes_of_the_portable_path(tmp_path: Path) -> None:
    want = run_target(tmp_path, "portable")
    assert str(want["target"]) == "portable"
    seen = set()
    for simd in TARGETS[1:]:
        got = run_target(tmp_path, simd)
        seen.add(str(got["target"]))
        for name in gmpe.Prediction.fields:
            a, b = got[name], want[name]
            assert a.dtype == np.float32 and a.shape == b.shape
            same = (a.view(np.uint32) == b.view(np.uint32)) | (np.isnan(a) & np.isnan(b))
            bad = np.flatnonzero(~same)
            assert bad.size == 0, f"{simd} (ran {got['target']}): {name} differs at {bad[:5]}"
    # The scenarios left NaN (NaN inputs, normal faulting at 10 s) and those
    # computed are both there.
    y = want["y"]
    assert np.isnan(y).any() and np.isfinite(y).sum() > 30000
    if not seen - {"portable"}:
        pytest.skip("this processor has no lanes but the portable ones")
