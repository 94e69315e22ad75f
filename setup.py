"""Build of the Python package gmpe (see pyproject.toml): CMake builds the
extension module against the library and installs the package for the
interpreter that runs this."""

from skbuild import setup

setup(
    name="gmpe",
    version="0.1.0",
    description="The ground-motion prediction model of the toolkit over numpy arrays",
    license="Proprietary: illustrative model, invented coefficients",
    packages=["gmpe"],
    package_dir={"": "python"},
    cmake_install_dir="python",
    cmake_args=["-DGMPE_BUILD_PYTHON=ON", "-DGMPE_BUILD_TESTS=OFF", "-DGMPE_INSTALL=OFF",
                "-DGMPE_WERROR=OFF"],
    python_requires=">=3.9",
    install_requires=["numpy"],
)
