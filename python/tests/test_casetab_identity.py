"""Every field casetab prints is the field of predict's float32 for the same scenario.

casetab runs on the demo scenarios and a few thousand random ones; each field of
its result file is compared with the same field written from predict's results
by an exact formatter (tests/e2e/derive.py: the exact binary value rounded to the
nearest decimal).  casetab computes its derived columns in float32 with the C
library's expf; they are formed the same way here.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import sys
from pathlib import Path

import numpy as np
import pytest

import gmpe
from conftest import ROOT, copy_examples_coeffs, run_casetab

sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import derive  # noqa: E402

sys.path.pop(0)

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.expf.restype = ctypes.c_float
_libm.expf.argtypes = [ctypes.c_float]


def expf(values: np.ndarray) -> np.ndarray:
    """The C library's expf, element by element (casetab's exp of a float)."""
    return np.array([_libm.expf(float(v)) for v in values], dtype=np.float32)


def demo_scenarios(examples: Path) -> list[str]:
    lines = []
    for line in (examples / "casetab.ctl").read_text().splitlines():
        fields = line.split()
        if line.upper().startswith("STOP"):
            break
        if len(fields) == 5 and all(f.lstrip("-").replace(".", "", 1).isdigit() for f in fields):
            lines.append(line)
    return lines


def random_scenarios(periods: np.ndarray, n: int, seed: int) -> list[str]:
    rng = np.random.default_rng(seed)
    per = rng.choice(periods, n)
    m = rng.uniform(4.0, 8.5, n).astype(np.float32)
    rjb = rng.uniform(0.0, 300.0, n).astype(np.float32)
    rjb[rng.random(n) < 0.05] = 0.0
    v30 = rng.uniform(150.0, 1500.0, n).astype(np.float32)
    imech = rng.integers(-1, 3, n)
    # float32 values written with the shortest text that reads back as them
    return [f"{p} {a} {b} {c} {d}" for p, a, b, c, d in zip(per, m, rjb, v30, imech)]


def expected_line(per, m, rjb, v30, imech, p: dict) -> str:
    f32 = np.float32
    yg = p["y"]
    ycgs = f32(981.0) * yg if per >= 0 else yg
    sig = p["expsiglny"]
    fields = [
        (1, derive.fixed(per, 6, 3)), (8, derive.fixed(m, 4, 2)), (13, derive.fixed(rjb, 6, 2)),
        (20, derive.fixed(v30, 6, 1)), (30, derive.integer(imech, 2)),
        (33, derive.sci(yg)), (44, derive.sci(ycgs)), (56, derive.sci(f32(ycgs / sig))),
        (68, derive.sci(f32(ycgs * sig))), (79, derive.sci(sig)),
        (91, derive.sci(f32(981.0) * p["exp_fm"])), (103, derive.sci(f32(981.0) * p["exp_fd"])),
        (115, derive.sci(f32(981.0) * p["exp_fs"])), (126, derive.sci(p["pga4nl"])),
        (138, derive.sci(f32(981.0) * p["pga4nl"])),
    ]
    line = [" "] * 148
    for at, text in fields:
        line[at:at + len(text)] = text
    return "".join(line)


def test_casetab_prints_the_fields_of_predicts_floats(casetab, examples, tmp_path: Path, capsys):
    coeffs = gmpe.Coefficients(copy_examples_coeffs(tmp_path))
    lines = demo_scenarios(examples) + random_scenarios(coeffs.periods, 4000, seed=2024)
    run = run_casetab(casetab, tmp_path, "coeffs.txt", lines)
    assert run.returncode == 0, run.stdout
    printed = (tmp_path / "casetab.out").read_text().splitlines()[1:]

    values = np.array([[float(f) for f in line.split()] for line in lines], dtype=np.float64)
    per, m, rjb, v30 = (values[:, k].astype(np.float32) for k in range(4))
    imech = values[:, 4].astype(np.int64)
    p = gmpe.predict(coeffs, per, m, rjb, v30, imech)

    kept = ~np.isnan(p.y)  # normal faulting at 10 s is skipped by casetab
    skipped = int((~kept).sum())
    assert skipped > 0 and run.stdout.count("Normal fault motion for T = 10 s is undefined") == skipped
    assert len(printed) == int(kept.sum())
    exp_fm, exp_fd, exp_fs = (expf(getattr(p, k)[kept]) for k in ("fm", "fd", "fs"))
    rows = np.flatnonzero(kept)
    mismatches = []
    for k, (i, got) in enumerate(zip(rows, printed)):
        want = expected_line(per[i], m[i], rjb[i], v30[i], imech[i],
                             {"y": p.y[i], "expsiglny": p.expsiglny[i], "pga4nl": p.pga4nl[i],
                              "exp_fm": exp_fm[k], "exp_fd": exp_fd[k], "exp_fs": exp_fs[k]})
        if got != want:
            mismatches.append(f"{lines[i]}\n  casetab: {got}\n  predict: {want}")
    capsys.readouterr()  # the formatter's notes on values near a rounding boundary
    assert not mismatches, "\n".join(mismatches[:5])
