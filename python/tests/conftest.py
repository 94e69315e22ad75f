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
