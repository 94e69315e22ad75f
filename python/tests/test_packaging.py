"""The package as a package: its version, what importing it imports, what its
packaging declares."""

from __future__ import annotations

import ast
import os
import re
import subprocess
import sys

import gmpe
from conftest import ROOT


def test_version_is_the_cmake_projects():
    text = (ROOT / "CMakeLists.txt").read_text()
    version = re.search(r"project\(\s*gmpe\s+VERSION\s+([0-9.]+)", text).group(1)
    assert gmpe.__version__ == version


def test_import_gmpe_leaves_pandas_scipy_matplotlib_and_dask_unimported():
    probe = (
        "import sys, gmpe\n"
        "c = gmpe.Coefficients(sys.argv[1])\n"
        "gmpe.predict(c, 'PGA', 6.0, 10.0, 760.0, 'S')\n"
        "heavy = ('pandas', 'scipy', 'matplotlib', 'dask', 'distributed')\n"
        "print(sorted(m for m in sys.modules if m.split('.')[0] in heavy))\n"
        "gmpe.read_casetab\n"
        "print('pandas' in sys.modules)\n"
    )
    done = subprocess.run([sys.executable, "-c", probe, str(ROOT / "examples" / "coeffs.txt")],
                          capture_output=True, text=True, env=dict(os.environ), timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["[]", "True"]


def test_submodules_are_imported_when_first_named():
    done = subprocess.run([sys.executable, "-c", "import gmpe; print(gmpe.dask.predict.__module__, "
                           "gmpe.plot.trellis.__module__)"],
                          capture_output=True, text=True, env=dict(os.environ), timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["gmpe.dask", "gmpe.plot"]


def test_setup_declares_numpy_and_the_extras():
    tree = ast.parse((ROOT / "setup.py").read_text())
    call = next(node for node in ast.walk(tree)
                if isinstance(node, ast.Call) and getattr(node.func, "id", None) == "setup")
    keywords = {k.arg: k.value for k in call.keywords}
    assert ast.literal_eval(keywords["install_requires"]) == ["numpy"]
    extras = ast.literal_eval(keywords["extras_require"])
    assert {"pandas", "scipy"} <= set(extras["frames"])
    assert "matplotlib" in extras["plots"]
    assert any(x.startswith("dask") for x in extras["dask"]) and "distributed" in extras["dask"]
    # the version is read from CMakeLists.txt, not written a second time
    assert not re.search(r"version\s*=\s*['\"]", (ROOT / "setup.py").read_text())
