"""Fixtures shared by the tests of the package."""

from __future__ import annotations

import os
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
