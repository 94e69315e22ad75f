"""The model over Dask arrays: runs larger than one machine should hold.

`predict` takes the inputs of `gmpe.predict` as Dask arrays, numpy arrays or
scalars, broadcasts them by numpy's rules and returns lazy Dask arrays of the
same outputs. Each chunk is computed by `gmpe.predict` on whatever scheduler
computes the arrays (threads, processes or a ``distributed`` cluster); the
result equals that of `gmpe.predict` on the whole arrays bit for bit, however
the arrays are chunked.

Example
-------
>>> import dask.array as da
>>> from distributed import Client
>>> client = Client()                                   # doctest: +SKIP
>>> m = da.random.uniform(5, 8, size=10**8, chunks=10**7)
>>> out = gmpe.dask.predict(coeffs, 0.2, m, 30.0, 760.0, "S")
>>> out.y.mean().compute()                              # doctest: +SKIP
"""

from __future__ import annotations

import hashlib
import pickle
from typing import NamedTuple

import dask.array as da
import numpy as np
from dask.base import normalize_token

from . import Coefficients, Prediction as _NumpyPrediction
from . import predict as _predict

__all__ = ["predict", "Prediction"]

Prediction = NamedTuple("Prediction", [(name, da.Array) for name in _NumpyPrediction.fields])
Prediction.__doc__ = """Outputs of the model as Dask arrays of float32, one per name.

The names, units and meanings of `gmpe.Prediction`: ``y``, ``expsiglny``,
``pga4nl``, ``r``, ``fm``, ``fd``, ``fs``, ``bnl``, ``amp_lin``, ``amp_nl``,
``amp_total``, ``fm_pga4nl``, ``fd_pga4nl``, ``fs_pga4nl``. A tuple:
``dask.compute(*result)`` computes them all in one pass.
"""


@normalize_token.register(Coefficients)
def _tokenize_coefficients(coeffs: Coefficients) -> tuple[str, str]:
    # The same table gives the same task names, whatever object holds it.
    return ("gmpe.Coefficients", hashlib.sha256(pickle.dumps(coeffs)).hexdigest())


def _block(period, magnitude, rjb, v30, mechanism, *, coeffs, threads):
    """One chunk: every output of `gmpe.predict`, stacked on a new first axis."""
    res = _predict(coeffs, period, magnitude, rjb, v30, mechanism, threads=threads)
    return np.stack([getattr(res, name) for name in Prediction._fields])


def predict(
    coeffs: Coefficients,
    period,
    magnitude,
    rjb,
    v30,
    mechanism,
    *,
    threads: int = 1,
) -> Prediction:
    """Evaluate the model chunk by chunk on Dask arrays.

    Parameters
    ----------
    coeffs : gmpe.Coefficients
        The coefficient file; it is sent to the workers with the tasks.
    period, magnitude, rjb, v30 : dask.array.Array, array_like or float
        Period (s; 0 peak acceleration, below 0 peak velocity), moment
        magnitude, distance (km) and site velocity (m/s), as for
        `gmpe.predict`. They broadcast against each other and against
        `mechanism`.
    mechanism : dask.array.Array, array_like or str or int
        Mechanism letters ("U", "S", "N", "R") or codes (-1, 0, 1, 2).
    threads : int, default 1
        Threads `gmpe.predict` uses within one chunk. The chunks themselves
        run in parallel on the scheduler's workers.

    Returns
    -------
    Prediction
        Lazy Dask arrays of the broadcast shape and of its chunks, float32,
        named as the attributes of `gmpe.Prediction`. They share one graph:
        compute them together (``dask.compute(*result)``) to run the model
        once per chunk.

    Raises
    ------
    ValueError
        When the inputs do not broadcast. The errors of `gmpe.predict` in a
        chunk (an invalid mechanism, `gmpe.PeriodNotFound`) are raised when
        the arrays are computed.
    """
    inputs = [x if isinstance(x, da.Array) else da.asarray(np.asarray(x))
              for x in (period, magnitude, rjb, v30, mechanism)]
    inputs = da.broadcast_arrays(*inputs)
    chunks = ((len(Prediction._fields),),) + inputs[0].chunks
    stacked = da.map_blocks(
        _block, *inputs, coeffs=coeffs, threads=threads,
        new_axis=0, chunks=chunks, dtype=np.float32,
        meta=np.empty((0,) * (inputs[0].ndim + 1), dtype=np.float32),
        name="gmpe-predict")
    return Prediction(*(stacked[i] for i in range(len(Prediction._fields))))
