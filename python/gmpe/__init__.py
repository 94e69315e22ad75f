"""gmpe: the ground-motion prediction model over numpy arrays.

The package is built on the toolkit's C++ library: every number it returns
is the float the programs compute and print for the same scenario.

>>> import gmpe
>>> c = gmpe.Coefficients("examples/coeffs.txt")             # doctest: +SKIP
>>> p = gmpe.predict(c, [0.0, 0.2, 1.0], 6.5, 20.0, 760.0, "R")  # doctest: +SKIP
>>> p.y                                                       # doctest: +SKIP
"""

from ._core import Coefficients, Prediction, predict
from ._errors import InputError, PeriodNotFound
from .readers import read_casetab, read_sweep

__all__ = ["Coefficients", "InputError", "PeriodNotFound", "Prediction", "predict",
           "read_casetab", "read_sweep"]
