"""gmpe: the ground-motion prediction model over numpy arrays.

The package is built on the toolkit's C++ library: every number it returns
is the float the programs compute and print for the same scenario.

>>> import gmpe
>>> c = gmpe.Coefficients("examples/coeffs.txt")             # doctest: +SKIP
>>> p = gmpe.predict(c, ["PGA", "SA(0.2)", 1.0], 6.5, 20.0, 760.0, "R")  # doctest: +SKIP
>>> p.y, p.sigma                                              # doctest: +SKIP

pandas, matplotlib and dask are imported when first used: by the readers
and `Prediction.to_frame` (pandas), `gmpe.plot` (matplotlib) and
`gmpe.dask` (dask).  `poe` and `hazard_curves` need numpy alone: the
library computes them.
"""

from __future__ import annotations

import importlib
from typing import Any

from ._core import (DEFAULT_PLAUSIBLE_RANGES, OUTPUTS, Coefficients, Prediction, plausible_ranges, predict,
                    set_plausible_ranges)
from ._errors import InputError, OutOfRangeWarning, PeriodNotFound
from ._hazard import hazard_curves, poe
from ._branches import Branches
from ._maps import NotReachedWarning, hazard_maps, uniform_hazard_spectrum
from ._disagg import Disaggregation, disaggregation
from ._mfd import IncrementalMFD, TruncatedGR
from ._sites import Sites
from ._source_model import read_source_model
from ._sources import AreaSource, FaultSource, PointSource, Ruptures, ruptures
from ._geo_distance import rjb
from ._source_hazard import hazard_curves_from_sources, uniform_hazard_spectrum_from_sources
from ._version import __version__

__all__ = ["Branches", "Coefficients", "InputError", "NotReachedWarning", "OUTPUTS", "PeriodNotFound",
           "Prediction", "__version__", "hazard_curves", "hazard_maps", "poe", "predict", "read_casetab",
           "read_sweep", "uniform_hazard_spectrum"]
__all__ += ["AreaSource", "FaultSource", "IncrementalMFD", "PointSource", "Ruptures", "Sites", "TruncatedGR",
            "read_source_model", "ruptures"]
__all__ += ["rjb"]
__all__ += ["Disaggregation", "disaggregation"]
__all__ += ["DEFAULT_PLAUSIBLE_RANGES", "OutOfRangeWarning", "plausible_ranges", "set_plausible_ranges"]
__all__ += ["hazard_curves_from_sources", "uniform_hazard_spectrum_from_sources"]

_READERS = ("read_casetab", "read_sweep")
_SUBMODULES = ("readers", "plot", "dask")


def __getattr__(name: str) -> Any:
    # The readers and the submodules that need pandas, matplotlib or dask are
    # imported when first asked for.
    if name in _READERS:
        from . import readers

        return getattr(readers, name)
    if name in _SUBMODULES:
        return importlib.import_module(f"{__name__}.{name}")
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(_READERS) | set(_SUBMODULES))
