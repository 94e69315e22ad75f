"""Numbers are read the same whatever locale the interpreter sets.

The coefficient reader is the programs' own; a locale whose decimal point is
a comma, set with ``locale.setlocale``, must change neither what it reads nor
what the model gives.  The tiny period below is read by the path for numbers
out of float range (it rounds to 0), which once followed the C library's
locale.
"""

from __future__ import annotations

import locale
import os
import shutil
import subprocess
from collections.abc import Iterator
from pathlib import Path

import numpy as np
import pytest

import gmpe


def _try_setlocale(name: str) -> bool:
    try:
        locale.setlocale(locale.LC_ALL, name)
    except locale.Error:
        return False
    return locale.localeconv()["decimal_point"] == ","


@pytest.fixture(scope="module")
def comma_locale(tmp_path_factory: pytest.TempPathFactory) -> Iterator[str]:
    """A locale with a decimal comma, in force for the test; built with localedef if need be."""
    saved = locale.setlocale(locale.LC_ALL)
    saved_locpath = os.environ.get("LOCPATH")
    name = next((n for n in ("de_DE.UTF-8", "de_DE.utf8") if _try_setlocale(n)), None)
    if name is None:
        localedef = shutil.which("localedef")
        if localedef is None:
            pytest.skip("no locale with a decimal comma, and no localedef to build one")
        d = tmp_path_factory.mktemp("locale")
        subprocess.run([localedef, "-i", "de_DE", "-f", "UTF-8", str(d / "de_DE.UTF-8")],
                       capture_output=True, check=False)
        os.environ["LOCPATH"] = str(d)
        if not _try_setlocale("de_DE.UTF-8"):
            pytest.skip("localedef could not build de_DE.UTF-8 (is the package locales installed?)")
        name = "de_DE.UTF-8"
    try:
        yield name
    finally:
        locale.setlocale(locale.LC_ALL, saved)
        if saved_locpath is None:
            os.environ.pop("LOCPATH", None)
        else:
            os.environ["LOCPATH"] = saved_locpath


def _with_tiny_pga_period(examples: Path, tmp_path: Path) -> Path:
    lines = (examples / "coeffs.txt").read_text().splitlines(keepends=True)
    # Line 7 is the first row, of period 0: written as a number that rounds to 0.
    assert lines[6].split()[0] == "0.0"
    lines[6] = lines[6].replace("0.0", "1.0e-50", 1)
    path = tmp_path / "coeffs.txt"
    path.write_text("".join(lines))
    return path


def test_reader_and_model_ignore_a_comma_locale(comma_locale: str, examples: Path,
                                                tmp_path: Path) -> None:
    assert locale.localeconv()["decimal_point"] == ","
    path = _with_tiny_pga_period(examples, tmp_path)
    in_comma = gmpe.Coefficients(path)
    p_comma = gmpe.predict(in_comma, in_comma.periods, 6.5, 20.0, 400.0, "R")
    locale.setlocale(locale.LC_ALL, "C")
    in_c = gmpe.Coefficients(path)
    p_c = gmpe.predict(in_c, in_c.periods, 6.5, 20.0, 400.0, "R")
    plain = gmpe.Coefficients(examples / "coeffs.txt")
    # The tiny period is read as 0, as in the plain file, in either locale.
    np.testing.assert_array_equal(in_comma.periods, plain.periods)
    np.testing.assert_array_equal(in_c.periods, plain.periods)
    for name in gmpe.Prediction.fields:
        np.testing.assert_array_equal(getattr(p_comma, name).view(np.uint32),
                                      getattr(p_c, name).view(np.uint32), err_msg=name)
