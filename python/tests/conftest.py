"""Fixtures shared by the tests of the package."""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

import gmpe

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = Path(os.environ.get("GMPE_EXAMPLES", ROOT / "examples"))


@pytest.fixture(scope="session")
def examples() -> Path:
    return EXAMPLES


@pytest.fixture(scope="session")
def coeffs() -> gmpe.Coefficients:
    return gmpe.Coefficients(EXAMPLES / "coeffs.txt")


@pytest.fixture(scope="session")
def casetab() -> Path:
    """The casetab program of the same build (GMPE_CASETAB), or the test is skipped."""
    path = os.environ.get("GMPE_CASETAB")
    if not path or not Path(path).is_file():
        pytest.skip("GMPE_CASETAB does not name the casetab program")
    return Path(path).resolve()


def run_casetab(program: Path, workdir: Path, coeff_name: str, scenario_lines: list[str],
                out_name: str = "casetab.out") -> subprocess.CompletedProcess:
    """casetab in workdir on a control file of the scenario lines, answering its prompt."""
    ctl = ["! test run", "Scenarios for the Python tests", "! coefficient file", coeff_name,
           "! output file", out_name, "! per M Rjb V30 imech", *scenario_lines, "STOP", ""]
    (workdir / "run.ctl").write_text("\n".join(ctl))
    return subprocess.run([str(program)], cwd=workdir, input="run.ctl\n", capture_output=True, text=True,
                          timeout=120)


def copy_examples_coeffs(workdir: Path) -> Path:
    return Path(shutil.copy(EXAMPLES / "coeffs.txt", workdir / "coeffs.txt"))


def load_derive():
    """tests/e2e/derive.py, the float32 derivation that wrote the end-to-end cases
    (its CoeffFile writes coefficient files from rows of number texts)."""
    import sys
    sys.path.insert(0, str(ROOT / "tests" / "e2e"))
    try:
        import derive
    finally:
        sys.path.pop(0)
    return derive


def write_coeffs(path: Path, rows: list[list[str]], title: str = "Coefficients written by a test") -> Path:
    """A coefficient file of the rows (31 number texts each)."""
    path.write_text(load_derive().CoeffFile(title, rows).text())
    return path


def example_rows() -> list[list[str]]:
    """The rows of examples/coeffs.txt as number texts, read by blanks."""
    return load_derive().example_coeffs()[0].rows
