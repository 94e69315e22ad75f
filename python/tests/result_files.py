"""Result files for the tests of the readers and plots.

``case_file`` gives a file of the end-to-end cases (what the programs write,
byte for byte, checked by those cases); ``run_examples`` runs the built
programs on the files in examples/ (GMPE_CASETAB names the casetab program;
magsweep and distsweep sit beside it).
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
CASES = ROOT / "tests" / "e2e" / "cases"
EXAMPLES = Path(os.environ.get("GMPE_EXAMPLES", ROOT / "examples"))


def case_file(case: str, name: str) -> Path:
    return CASES / case / "expected" / name


def run_examples(workdir: Path) -> Path:
    """Run casetab, magsweep and distsweep on examples/ in ``workdir``."""
    casetab = os.environ.get("GMPE_CASETAB")
    if not casetab:
        pytest.skip("GMPE_CASETAB does not name the built casetab program")
    bindir = Path(casetab).parent
    for f in EXAMPLES.iterdir():
        shutil.copy(f, workdir)
    for program in ("casetab", "magsweep", "distsweep"):
        subprocess.run([str(bindir / program)], input=b"\n", cwd=workdir, check=True,
                       stdout=subprocess.DEVNULL)
    return workdir


def printed(token: str) -> np.float32:
    """A printed number as float32, read independently of the readers."""
    return np.float32("nan") if set(token) == {"*"} else np.float32(float(token))


def tokens(path: Path) -> tuple[str, list[str]]:
    """Header line and the blank-separated numbers of every other line."""
    header, *rest = path.read_text().splitlines()
    return header, [t for line in rest for t in line.split()]


def sweep_heads(header: str) -> list[np.float32]:
    """The values named in a sweep header, from the "y*sig" heads."""
    return [printed(t) for t in re.findall(r"y\*sig *([0-9.*-]+)", header)]
