"""The model over Dask arrays: runs larger than one machine should hold.

`predict` takes the inputs of `gmpe.predict` as Dask arrays, numpy arrays or
scalars, broadcasts them by numpy's rules and returns lazy Dask arrays of the
same outputs. Each chunk is computed by `gmpe.predict` on whatever scheduler
computes the arrays (threads, processes or a ``distributed`` cluster); the
result equals that of `gmpe.predict` on the whole arrays bit for bit, however
the arrays are chunked. `hazard_curves` does what `gmpe.hazard_curves` does,
block by block of ruptures and sites, and gives the same bytes.

Example
-------
>>> import dask.array as da
>>> from distributed import Client
>>> client = Client()                                   # doctest: +SKIP
>>> m = da.random.uniform(5, 8, size=10**8, chunks=10**7)
>>> out = gmpe.dask.predict(coeffs, "SA(0.2)", m, 30.0, 760.0, "S", outputs=("y", "sigma"))
>>> out.y.mean().compute()                              # doctest: +SKIP
"""

from __future__ import annotations

import hashlib
import math
import pickle
from collections.abc import Iterable, Iterator

import dask.array as da
import numpy as np
from dask.base import normalize_token, tokenize

from . import Coefficients
from . import predict as _predict
from ._core import (_ARGUMENTS, _broadcast_shape, _check_range, _check_v30, _HeldOutputs, _mechanism_array,
                    _one_warning_per_call, _outputs, _period_array, _real_array, _warn_implausible)
from ._hazard import _curve_states, _curves, _investigation_time, _merge_states, _over_time, STATE_DTYPE

__all__ = ["predict", "hazard_curves", "hazard_maps", "Prediction"]


class Prediction(_HeldOutputs):
    """Outputs of the model as Dask arrays of float32, by name.

    The interface of `gmpe.Prediction`: the outputs held as attributes
    (``y``, ``ln_y``, ``sigma``, ``tau``, ``phi``, ``expsiglny``, ...; see
    it for their units and meanings), ``.fields``, ``.as_dict()`` and
    ``.shape``. It is also a sequence of its arrays in the order of
    ``.fields``: ``dask.compute(*result)`` computes them all in one pass.
    """

    __slots__ = ()

    _fields = _HeldOutputs.fields  # as a named tuple has them

    def __init__(self, arrays: dict[str, da.Array]) -> None:
        object.__setattr__(self, "_arrays", dict(arrays))

    def __reduce__(self):
        return (Prediction, (self._arrays,))

    @property
    def shape(self) -> tuple[int, ...]:
        """The broadcast shape of the inputs."""
        return next(iter(self._arrays.values())).shape

    def __iter__(self) -> Iterator[da.Array]:
        return iter(self._arrays.values())

    def __len__(self) -> int:
        return len(self._arrays)

    def __getitem__(self, key: int | str) -> da.Array:
        if isinstance(key, str):
            return self._arrays[key]
        return tuple(self._arrays.values())[key]

    def __repr__(self) -> str:
        return f"gmpe.dask.Prediction(shape={self.shape}, fields={self.fields})"


@normalize_token.register(Coefficients)
def _tokenize_coefficients(coeffs: Coefficients) -> tuple[str, str]:
    # The same table gives the same task names, whatever object holds it.
    return ("gmpe.Coefficients", hashlib.sha256(pickle.dumps(coeffs)).hexdigest())


def _block(period, magnitude, rjb, v30, mechanism, *, coeffs, threads, outputs, interpolate):
    """One chunk: the outputs of `gmpe.predict`, stacked on a new first axis."""
    with _one_warning_per_call(quiet=True):  # the numpy inputs were looked at when the graph was built
        res = _predict(coeffs, period, magnitude, rjb, v30, mechanism, threads=threads, outputs=outputs,
                       interpolate=interpolate)
    return np.stack([getattr(res, name) for name in outputs])


def _distinct_mechanisms(mechanism) -> np.ndarray:
    """The mechanisms of a numpy array or scalar to check: each value once (a
    list as it is, its elements being of different kinds)."""
    letters, given = _mechanism_array(mechanism)
    return given if given.dtype.kind == "O" else np.unique(letters)


def _check_eagerly(coeffs: Coefficients, period, rjb, v30, mechanism, interpolate: bool) -> None:
    """The errors of `gmpe.predict` that inputs other than Dask arrays show at once."""
    if not isinstance(period, da.Array):
        per = np.unique(np.asarray(_period_array(period, coeffs), dtype=np.float32))
        _predict(coeffs, per, 6.0, 10.0, 760.0, "U", outputs=("y",), interpolate=interpolate, threads=1)
    if not isinstance(mechanism, da.Array):
        _predict(coeffs, 0.0, 6.0, 10.0, 760.0, _distinct_mechanisms(mechanism), outputs=("y",), threads=1)
    if not isinstance(rjb, da.Array):
        a = _real_array(rjb, "rjb")
        _check_range(a, "rjb", a < 0, ">= 0 km")
    if not isinstance(v30, da.Array):
        _check_v30(_real_array(v30, "v30"))


def _input(x, as_numbers) -> da.Array:
    """An input as a Dask array; a numpy masked array as `gmpe.predict` takes it."""
    if isinstance(x, da.Array):
        return x
    if isinstance(x, np.ma.MaskedArray):
        x = as_numbers(x)
    return da.asarray(np.asarray(x))


def predict(
    coeffs: Coefficients,
    period,
    magnitude,
    rjb,
    v30,
    mechanism,
    *,
    threads: int = 1,
    outputs: Iterable[str] | None = None,
    interpolate: bool = False,
) -> Prediction:
    """Evaluate the model chunk by chunk on Dask arrays.

    Parameters
    ----------
    coeffs : gmpe.Coefficients
        The coefficient file; it is sent to the workers with the tasks.
    period, magnitude, rjb, v30 : dask.array.Array, array_like or float
        Period (s; 0 peak acceleration, below 0 peak velocity, or the
        measures "PGA", "PGV", "SA(T)"), moment magnitude, distance (km) and
        site velocity (m/s), as for `gmpe.predict`. They broadcast against
        each other and against `mechanism`.
    mechanism : dask.array.Array, array_like or str or int
        Mechanism letters ("U", "S", "N", "R") or codes (-1, 0, 1, 2).
    threads : int, default 1
        Threads `gmpe.predict` uses within one chunk. The chunks themselves
        run in parallel on the scheduler's workers.
    outputs : sequence of str, optional
        The outputs to compute, as for `gmpe.predict` (default all).
    interpolate : bool, default False
        As for `gmpe.predict`.

    Returns
    -------
    Prediction
        Lazy Dask arrays of the broadcast shape and of its chunks, float32,
        named as the outputs of `gmpe.Prediction`. They share one graph:
        compute them together (``dask.compute(*result)``) to run the model
        once per chunk.

    Raises
    ------
    ValueError, gmpe.PeriodNotFound, TypeError
        At once: inputs that do not broadcast, an unknown output, and the
        errors of `gmpe.predict` that periods, mechanisms, distances and
        site velocities given as numpy arrays or scalars have. Those of
        values inside Dask arrays are raised when the arrays are computed.

    Warns
    -----
    gmpe.OutOfRangeWarning
        At once, as `gmpe.predict` warns, of magnitudes, distances and site
        velocities outside `gmpe.plausible_ranges` given as numpy arrays or
        scalars (the values of Dask arrays are not looked at for it, nor
        warned of per chunk).
    """
    wanted = _outputs(outputs)
    _check_eagerly(coeffs, period, rjb, v30, mechanism, interpolate)
    # Masked elements are NaN (a masked mechanism was refused above), as in
    # gmpe.predict: the mask itself does not travel into the graph.
    inputs = [_input(period, lambda x: _period_array(x, coeffs)),
              _input(magnitude, lambda x: _real_array(x, "magnitude")),
              _input(rjb, lambda x: _real_array(x, "rjb")),
              _input(v30, lambda x: _real_array(x, "v30")),
              _input(mechanism, lambda x: _mechanism_array(x)[0])]
    if not any(math.isnan(n) for a in inputs for n in a.shape):  # else known when computed
        _broadcast_shape(zip(_ARGUMENTS, (a.shape for a in inputs)))
    _warn_implausible("gmpe.dask.predict", [(name, _real_array(x, name)) for x, name in
                                            ((magnitude, "magnitude"), (rjb, "rjb"), (v30, "v30"))
                                            if not isinstance(x, da.Array)])
    inputs = da.broadcast_arrays(*inputs)
    chunks = ((len(wanted),),) + inputs[0].chunks
    stacked = da.map_blocks(
        _block, *inputs, coeffs=coeffs, threads=threads, outputs=wanted, interpolate=interpolate,
        new_axis=0, chunks=chunks, dtype=np.float32,
        meta=np.empty((0,) * (inputs[0].ndim + 1), dtype=np.float32),
        name="gmpe-predict")
    return Prediction({name: stacked[i] for i, name in enumerate(wanted)})


def _hazard_block(magnitude, rate, rjb, v30, mechanism, *, coeffs, imt, levels, truncation, truncation_side,
                  threads):
    """The exact sums that one block of ruptures gives its sites, unrounded:
    (1, sites, [measures,] levels) of exact-sum states."""
    with _one_warning_per_call(quiet=True):  # the numpy inputs were looked at when the graph was built
        states = _curve_states(coeffs, imt, levels, magnitude[:, 0], rate[:, 0], rjb, v30[0], mechanism[:, 0],
                               truncation, truncation_side, threads)
    return states[np.newaxis]


def _hazard_values_block(magnitude, rate, rjb, v30, mechanism, *, coeffs, imt, levels, truncation, truncation_side,
                         threads):
    """The curves of one block of sites from every rupture: (sites, [measures,]
    levels), each exact sum rounded once, as the states of the whole would be."""
    with _one_warning_per_call(quiet=True):  # the numpy inputs were looked at when the graph was built
        return _curves(coeffs, imt, levels, magnitude[:, 0], rate[:, 0], rjb, v30[0], mechanism[:, 0], truncation,
                       truncation_side, threads, False)


def _checked_block(block, *, check, block_info=None):
    """A block of ruptures' values as it is, once `check` finds nothing wrong
    with it (naming the index in the whole array)."""
    check(block, (block_info[0]["array-location"][0][0],) if block_info else None)
    return block


def _keep_states(states, axis=None, keepdims=True):
    return states


def _merged_states(states, axis=None, keepdims=True):
    return _merge_states(states)


def _state_values(states, axis=None, keepdims=False):
    return _merge_states(states, values=True)


def hazard_curves(coeffs: Coefficients, imt, levels, magnitude, rate, rjb, v30, mechanism, *,
                  truncation: float | None = None, truncation_side: str = "both",
                  investigation_time: float | None = None, threads: int = 1) -> da.Array:
    """`gmpe.hazard_curves` over Dask arrays, one task per block of rjb.

    The arguments are those of `gmpe.hazard_curves`; any of `magnitude`,
    `rate`, `rjb` (R x S), `v30` and `mechanism` may be Dask arrays. The
    ruptures and the sites are chunked as `rjb` is; each task sums the
    terms of its block of ruptures for its block of sites exactly.  When
    the ruptures are one chunk, a task holds every term of its sites and
    rounds their sums itself; otherwise it hands them on unrounded, as the
    library's exact-sum states, and the states of the blocks of ruptures
    are merged exactly (a tree of tasks) and rounded once at the end. An
    exact sum rounded once does not depend on how its terms were grouped,
    so the curves are those of `gmpe.hazard_curves`, byte for byte, however
    the arrays are chunked.
    The keys of the graph are a token of every input, so that graphs of
    other inputs computed together, or computed on a cluster that holds
    one persisted, keep their own curves.

    Returns
    -------
    dask.array.Array of float64, shape (S, L) or (S, len(imt), L)
        Lazy annual rates of exceedance, or probabilities in
        `investigation_time` years: of a list of measures, a curve of each
        at each site, as `gmpe.hazard_curves` gives them.

    Raises
    ------
    ValueError, gmpe.PeriodNotFound, TypeError
        At once: the errors of `gmpe.hazard_curves` that the measure, the
        shapes and the inputs given as numpy arrays or scalars have (a
        shape error names the argument, as there); those of values inside
        Dask arrays when the curves are computed (a bad rate or a NaN
        magnitude named by its index in the whole array).

    Warns
    -----
    gmpe.OutOfRangeWarning
        At once, as `gmpe.hazard_curves` warns, of inputs outside
        `gmpe.plausible_ranges` given as numpy arrays or scalars (the values
        of Dask arrays are not looked at for it, nor warned of per block).
    """
    from ._hazard import (_check_magnitudes, _check_per_rupture, _check_rates, _check_rjb_shape, _level_rows,
                          _measures, _side, _truncation)

    # The measures and the numpy inputs are checked now, as gmpe.hazard_curves
    # checks them; the values of Dask arrays when they are computed.
    periods, several = _measures(coeffs, imt)
    lv = _level_rows(levels, len(periods), several)
    n = _truncation(truncation)
    side = _side(truncation_side)
    t = _investigation_time(investigation_time)
    if not isinstance(magnitude, da.Array):
        magnitude = _real_array(magnitude, "magnitude")
        _check_magnitudes(magnitude)
    if not isinstance(rate, da.Array):
        rate = np.asarray(_real_array(rate, "rate"), dtype=np.float64)
        _check_rates(rate)
    if magnitude.ndim != 1:
        raise ValueError(f"magnitude: expected one value per rupture (1-d), got shape {magnitude.shape}")
    n_rup = magnitude.shape[0]
    implausible = [] if isinstance(magnitude, da.Array) else [("magnitude", magnitude)]
    if not isinstance(rjb, da.Array):
        rjb = _real_array(rjb, "rjb")
        _check_range(rjb, "rjb", rjb < 0, ">= 0 km")
        implausible.append(("rjb", rjb))
        rjb = da.asarray(rjb)
    if not isinstance(v30, da.Array):
        v30 = _real_array(v30, "v30")
        _check_v30(v30)
    if v30.ndim > 1:
        raise ValueError(f"v30: expected one value per site (1-d), got shape {v30.shape}")
    # one v30 for every site
    n_site = v30.shape[0] if v30.ndim == 1 else rjb.shape[1] if rjb.ndim == 2 else 1
    _check_rjb_shape(rjb.shape, n_rup, n_site)
    if not isinstance(mechanism, da.Array):
        _predict(coeffs, 0.0, 6.0, 10.0, 760.0, _distinct_mechanisms(mechanism), outputs=("y",), threads=1)
        mech = _mechanism_array(mechanism)[0]
        mechanism = np.broadcast_to(mech, (n_rup,)) if mech.ndim == 0 else mech
    v30_given = v30
    if not isinstance(v30, da.Array) and v30.ndim == 0:
        v30 = np.broadcast_to(v30, (n_site,))
    columns = []
    for x, name, check in ((magnitude, "magnitude", _check_magnitudes), (rate, "rate", _check_rates),
                           (mechanism, "mechanism", None)):
        a = x if isinstance(x, da.Array) else da.asarray(np.asarray(x))
        _check_per_rupture(name, a.shape, n_rup)
        a = a.rechunk((rjb.chunks[0],))
        if check is not None and isinstance(x, da.Array):  # its values when computed, before the sums
            a = a.map_blocks(_checked_block, check=check, dtype=a.dtype, meta=a._meta)
        columns.append(a[:, np.newaxis])
    site = v30 if isinstance(v30, da.Array) else da.asarray(v30)
    if site.shape != (n_site,):
        raise ValueError(f"v30: expected one per site, shape ({n_site},), got {site.shape}")
    site = site.rechunk((rjb.chunks[1],))[np.newaxis, :]
    if not isinstance(v30, da.Array):
        implausible.append(("v30", v30_given))
    _warn_implausible("gmpe.dask.hazard_curves", implausible)
    m, r, mech = columns
    # The key of the blocks is a token of all that makes their values: two
    # graphs of other inputs never share a key (which a scheduler would take
    # for the same result), and a graph built twice from the same has one.
    kwargs = dict(coeffs=coeffs, imt=list(imt) if several else imt, levels=lv, truncation=n, truncation_side=side,
                  threads=threads)
    axes = {"i": len(periods), "l": lv.shape[-1]} if several else {"l": lv.shape[-1]}
    if rjb.numblocks[0] == 1:
        # Every rupture in each task: its curves rounded there, no states to travel.
        name = "gmpe-hazard-values-" + tokenize(_hazard_values_block, m, r, rjb, site, mech, kwargs)
        total = da.blockwise(
            _hazard_values_block, "s" + "".join(axes), m, "rz", r, "rz", rjb, "rs", site, "zs", mech, "rz",
            new_axes=axes, concatenate=True, dtype=np.float64, name=name,
            meta=np.empty((0,) * (1 + len(axes)), dtype=np.float64), **kwargs)
        return _over_time(total, t)
    name = "gmpe-hazard-" + tokenize(_hazard_block, m, r, rjb, site, mech, kwargs)
    # a block's states: (1, sites, [measures,] levels)
    partial = da.blockwise(
        _hazard_block, "rs" + "".join(axes), m, "rz", r, "rz", rjb, "rs", site, "zs", mech, "rz",
        new_axes=axes, concatenate=True, dtype=STATE_DTYPE,
        adjust_chunks={"r": 1}, name=name, **kwargs)
    # The states of the blocks of ruptures merged exactly, a few at a time,
    # and rounded once.
    total = da.reduction(partial, _keep_states, _state_values, axis=0, combine=_merged_states, dtype=np.float64,
                         concatenate=True, name="gmpe-hazard-sum",
                         meta=np.empty((0,) * (1 + len(axes)), dtype=np.float64))
    return _over_time(total, t)


def _map_of_block(curves, *, lv, poes, scalar, block_info=None):
    """One block of curves: its map, with the rows of levels of its measures."""
    from ._maps import _map_block

    if lv.ndim == 2 and lv.shape[0] > 1:  # a row of levels per measure: those of the block's measures
        start, stop = block_info[0]["array-location"][1]
        lv = lv[start:stop]
    return _map_block(curves, lv, poes, scalar, stacklevel=2)


def hazard_maps(curves, levels, poes) -> da.Array:
    """`gmpe.hazard_maps` over a Dask array of curves, block by block.

    The curves (S, L) or (S, IMT, L) may be chunked along the sites and the
    measures (the levels of a curve are brought into one chunk); each
    block's map is computed by the function of `gmpe.hazard_maps`, element
    by element, so that the result equals it bit for bit however the
    curves are chunked.  The `gmpe.NotReachedWarning` comes from each block
    that has values not reached, when it is computed.

    Parameters
    ----------
    curves : dask.array.Array or array_like, shape (S, L) or (S, IMT, L)
        Hazard curves, as `hazard_curves` (or `gmpe.hazard_curves`) returns
        them.
    levels : array_like of float, shape (L,) or (IMT, L)
        Their levels, as `gmpe.hazard_maps` takes them.
    poes : float or array_like of float, shape (P,)
        The rates or probabilities at which to read the curves.

    Returns
    -------
    dask.array.Array of float64, shape (S, [IMT,] P)
        Lazy levels (without the last axis when `poes` is one number).

    Raises
    ------
    ValueError
        At once: the errors of `gmpe.hazard_maps` of shapes, levels and
        poes.
    """
    from ._maps import _map_inputs

    c = curves if isinstance(curves, da.Array) else da.asarray(np.asarray(curves, dtype=np.float64))
    lv, p, scalar = _map_inputs(c.shape, levels, poes)
    c = c.astype(np.float64).rechunk({c.ndim - 1: -1})
    if scalar:
        return da.map_blocks(_map_of_block, c, lv=lv, poes=p, scalar=True, drop_axis=c.ndim - 1,
                             dtype=np.float64, meta=np.empty((0,) * (c.ndim - 1), dtype=np.float64))
    return da.map_blocks(_map_of_block, c, lv=lv, poes=p, scalar=False, chunks=c.chunks[:-1] + ((len(p),),),
                         dtype=np.float64, meta=np.empty((0,) * c.ndim, dtype=np.float64))


__all__ += ["disaggregation"]


def _disagg_block(magnitude, rate, rjb, v30, mechanism, level, rupture_index, site_index, *, coeffs, period, bins,
                  truncation, truncation_side, threads):
    """The exact sums of the cells that one block of ruptures gives its
    sites: a (1, 1) object array of (site, cell, states, sites)."""
    from ._disagg import _check_bins, _library

    origin = (int(rupture_index[0, 0]) if rupture_index.size else 0, int(site_index[0, 0]) if site_index.size else 0)
    m, r = _real_array(magnitude[:, 0], "magnitude"), np.asarray(rate[:, 0], dtype=np.float64)
    _check_range(r, "rate", ~(np.isfinite(r) & (r >= 0)), "finite and >= 0", origin[:1])
    rjb = _real_array(rjb, "rjb")
    _check_bins(m, rjb, bins, origin)
    out = np.empty((1, 1), dtype=object)
    out[0, 0] = _library(coeffs, period, np.asarray(level[0], dtype=np.float64), m, r, rjb, v30[0],
                         mechanism[:, 0], bins, truncation, truncation_side, threads, True)
    return out


def _disagg_merged(sums, axis=None, keepdims=True):
    """Blocks of sums (k, ...) of one block of sites merged exactly."""
    parts = sums.reshape(-1)
    from . import _gmpe

    site, cell, states = (np.concatenate([p[i] for p in parts]) for i in range(3))
    out = np.empty((1, 1) if keepdims else (1,), dtype=object)
    out.reshape(-1)[0] = (*_gmpe.disagg_merge(site, cell, states), parts[0][3])
    return out


def _disagg_values(sums, *, shape):
    """The values of one block of sites' sums: (sites, M, D, E, K + 1), the
    mechanisms and their total last."""
    from . import _gmpe
    from ._disagg import _stacked

    site, cell, states, n_site = sums.reshape(-1)[0]
    return _stacked(*_gmpe.disagg_values(site, cell, states, n_site, *shape))


def disaggregation(coeffs, imt, magnitude, rate, rjb, v30, mechanism, *, level=None, poe=None, mag_bins,
                   dist_bins, eps_bins, truncation: float | None = None, truncation_side: str = "both",
                   investigation_time: float | None = None, threads: int = 1, curve_levels=None):
    """`gmpe.disaggregation` over Dask arrays, one task per block of rjb.

    The arguments are those of `gmpe.disaggregation`; any of `magnitude`,
    `rate`, `rjb` (R x S), `v30`, `mechanism` and `level` may be Dask
    arrays.  The ruptures and the sites are chunked as `rjb` is; each task
    sums the terms of its block exactly and hands on the sums of the cells
    it touched, unrounded, as the library's exact-sum states; the blocks of
    ruptures are merged exactly (a tree of tasks) and rounded once, so that
    the bins are those of `gmpe.disaggregation`, byte for byte, however the
    arrays are chunked.  For a `poe`, the levels are read from
    `hazard_curves` by `hazard_maps`, as `gmpe.disaggregation` reads them.

    Returns
    -------
    gmpe.Disaggregation
        Of lazy Dask arrays, chunked by sites as `rjb`: ``.compute()`` gives
        that of numpy arrays, with ``.mean``, ``.mode`` and ``.to_frame()``.

    Raises
    ------
    ValueError, gmpe.PeriodNotFound, TypeError
        At once: the errors of `gmpe.disaggregation` that the keywords, the
        measure, the shapes and the inputs given as numpy arrays or scalars
        have; those of values inside Dask arrays when they are computed.
    """
    from ._disagg import (Disaggregation, _arguments, _branches_of, _check_bins, _curve_levels, _poe_value,
                          _site_levels, _split, _weighted, _with_missing_levels, MECHANISMS)
    from ._hazard import _check_per_rupture, _check_rjb_shape, _period

    branches = _branches_of(coeffs)
    bins, n, side, t = _arguments(level, poe, mag_bins, dist_bins, eps_bins, truncation, truncation_side,
                                  investigation_time)
    periods = [_period(c, imt) for c in branches.coefficients]
    first = branches.coefficients[0]
    # The numpy inputs are checked now, as gmpe.disaggregation checks them;
    # the values of Dask arrays when they are computed.
    given = dict(magnitude=magnitude, rate=rate, rjb=rjb, v30=v30, mechanism=mechanism)
    magnitude = magnitude if isinstance(magnitude, da.Array) else _real_array(magnitude, "magnitude")
    if magnitude.ndim != 1:
        raise ValueError(f"magnitude: expected one value per rupture (1-d), got shape {magnitude.shape}")
    n_rup = magnitude.shape[0]
    implausible = []
    if not isinstance(magnitude, da.Array):
        _check_bins(magnitude, np.zeros((0, 0)), bins)
        implausible.append(("magnitude", magnitude))
    if not isinstance(rjb, da.Array):
        rjb = _real_array(rjb, "rjb")
        if rjb.ndim == 2:
            _check_bins(np.zeros(0), rjb, bins)
        implausible.append(("rjb", rjb))
        rjb = da.asarray(rjb)
    if not isinstance(v30, da.Array):
        v30 = _real_array(v30, "v30")
        _check_v30(v30)
        implausible.append(("v30", v30))
    if v30.ndim > 1:
        raise ValueError(f"v30: expected one value per site (1-d), got shape {v30.shape}")
    n_site = v30.shape[0] if v30.ndim == 1 else rjb.shape[1] if rjb.ndim == 2 else 1
    _check_rjb_shape(rjb.shape, n_rup, n_site)
    if not isinstance(rate, da.Array):
        r = np.asarray(_real_array(rate, "rate"), dtype=np.float64)
        _check_per_rupture("rate", r.shape, n_rup)
        _check_range(r, "rate", ~(np.isfinite(r) & (r >= 0)), "finite and >= 0")
    if not isinstance(mechanism, da.Array):
        _predict(first, 0.0, 6.0, 10.0, 760.0, _distinct_mechanisms(mechanism), outputs=("y",), threads=1)
        mech = _mechanism_array(mechanism)[0]
        mechanism = np.broadcast_to(mech, (n_rup,)) if mech.ndim == 0 else mech
    if not isinstance(v30, da.Array) and v30.ndim == 0:
        v30 = np.broadcast_to(v30, (n_site,))
    columns = []
    for x, name in ((magnitude, "magnitude"), (rate, "rate"), (mechanism, "mechanism"),
                    (np.arange(n_rup), "rupture")):
        a = x if isinstance(x, da.Array) else da.asarray(np.asarray(x))
        _check_per_rupture(name, a.shape, n_rup)
        columns.append(a.rechunk((rjb.chunks[0],))[:, np.newaxis])
    _warn_implausible("gmpe.dask.disaggregation", implausible)
    if level is not None:
        levels = level if isinstance(level, da.Array) else da.asarray(_site_levels(level, n_site))
    else:
        p = _poe_value(poe)
        cl = _curve_levels(curve_levels, periods[0])
        with _one_warning_per_call(quiet=True):  # the inputs were looked at above
            curves = _weighted([hazard_curves(c, imt, cl, given["magnitude"], given["rate"], given["rjb"],
                                              given["v30"], given["mechanism"], truncation=n,
                                              truncation_side=side, investigation_time=t, threads=threads)
                                for c in branches.coefficients], branches.weights)
        levels = hazard_maps(curves, cl, p)
    # a level the curve does not reach taken as +inf (no contribution), its bins made NaN below
    known = levels if level is not None else da.where(da.isnan(levels), np.inf, levels)
    rows = []
    for x in (v30 if isinstance(v30, da.Array) else da.asarray(v30), known, da.arange(n_site)):
        if x.shape != (n_site,):
            raise ValueError(f"v30 and level: expected one per site, shape ({n_site},), got {x.shape}")
        rows.append(x.rechunk((rjb.chunks[1],))[np.newaxis, :])
    m, r, mech, rup_index = columns
    site, lv, site_index = rows
    shape = tuple(len(b) - 1 for b in bins)
    values = []
    for c, per in zip(branches.coefficients, periods):
        kwargs = dict(coeffs=c, period=per, bins=bins, truncation=n, truncation_side=side, threads=threads)
        name = "gmpe-disagg-" + tokenize(_disagg_block, m, r, rjb, site, mech, lv, kwargs)
        partial = da.blockwise(
            _disagg_block, "rs", m, "rz", r, "rz", rjb, "rs", site, "zs", mech, "rz", lv, "zs", rup_index, "rz",
            site_index, "zs", concatenate=True, dtype=object, adjust_chunks={"r": 1, "s": 1}, name=name,
            meta=np.empty((0, 0), dtype=object), **kwargs)
        merged = da.reduction(partial, _keep_states, _disagg_merged, axis=0, combine=_disagg_merged, dtype=object,
                              concatenate=True, name="gmpe-disagg-sum", meta=np.empty((0,), dtype=object))
        values.append(da.blockwise(
            _disagg_values, "smdek", merged, "s", new_axes=dict(zip("mdek", (*shape, len(MECHANISMS) + 1))),
            adjust_chunks={"s": rjb.chunks[1]}, dtype=np.float64, meta=np.empty((0,) * 5, dtype=np.float64),
            name="gmpe-disagg-values-" + tokenize(name), shape=shape))
    stacked = _weighted(values, branches.weights)
    if level is None:
        stacked = _with_missing_levels(stacked, levels)
    total, by_mechanism = _split(stacked)
    return Disaggregation(total, by_mechanism, levels.rechunk((rjb.chunks[1],)), bins, imt=imt,
                          poe=None if level is not None else float(p), investigation_time=t)
