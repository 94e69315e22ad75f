"""Build of the Python package gmpe (see pyproject.toml): CMake builds the
extension module against the library and installs the package for the
interpreter that runs this.  The version is the CMake project's."""

import re
import sys
from pathlib import Path

from skbuild import setup

# The extension module is built by CMake into the wheel; an editable install
# would import the sources without it.
if {"editable_wheel", "develop"} & set(sys.argv[1:]):
    sys.exit("gmpe: an editable install (pip install -e) is not supported: install with "
             "pip install --no-build-isolation --no-index . (or, in a CMake build tree, "
             "put <build>/python on PYTHONPATH)")


def project_version() -> str:
    text = (Path(__file__).resolve().parent / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*gmpe\s+VERSION\s+([0-9][0-9.]*)", text)
    if match is None:
        raise RuntimeError("CMakeLists.txt: no project(gmpe VERSION ...)")
    return match.group(1)


setup(
    name="gmpe",
    version=project_version(),
    description="The ground-motion prediction model of the toolkit over numpy arrays",
    license="Proprietary: illustrative model, invented coefficients",
    packages=["gmpe"],
    package_dir={"": "python"},
    cmake_install_dir="python",
    cmake_args=["-DGMPE_BUILD_PYTHON=ON", "-DGMPE_BUILD_TESTS=OFF", "-DGMPE_INSTALL=OFF",
                "-DGMPE_WERROR=OFF"],
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={
        # frames, exceedance probabilities and hazard curves
        "frames": ["pandas", "scipy"],
        "plots": ["matplotlib", "pandas"],
        "dask": ["dask[array]", "distributed"],
    },
)
