"""gmpe.dask.predict: chunk by chunk, on threads and on a two-process cluster."""

from __future__ import annotations

import os
from pathlib import Path

import dask
import dask.array as da
import numpy as np
import pytest

import gmpe
import gmpe.dask
from result_files import EXAMPLES

COEFFS = EXAMPLES / "coeffs.txt"
NAMES = gmpe.dask.Prediction._fields


def identical(a, b) -> bool:
    """Equal bit for bit (NaNs included)."""
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype == np.float32 and a.shape == b.shape and np.array_equal(
        a.view(np.uint32), b.view(np.uint32))


def scenarios(n: int, chunk: int, seed: int = 16):
    """Dask inputs of n magnitudes x 4 distances, and numpy copies of them."""
    rng = da.random.RandomState(seed)
    magnitude = rng.uniform(4.0, 8.0, size=n, chunks=chunk).astype(np.float32)
    v30 = rng.uniform(150.0, 1500.0, size=n, chunks=chunk).astype(np.float32)
    rjb = np.array([[0.0], [5.0], [30.0], [200.0]], dtype=np.float32)  # numpy, broadcast
    mechanism = np.array(["U", "S", "N", "R"])[:, np.newaxis]
    return magnitude, rjb, v30, mechanism


def test_broadcasting_and_chunks(coeffs):
    magnitude, rjb, v30, mechanism = scenarios(1000, 300)
    out = gmpe.dask.predict(coeffs, 0.2, magnitude, rjb, v30, mechanism)
    assert all(isinstance(x, da.Array) for x in out)
    assert out.y.shape == (4, 1000) and out.y.dtype == np.float32
    assert out.y.chunks == ((4,), (300, 300, 300, 100))
    got = dask.compute(*out, scheduler="threads")
    want = gmpe.predict(coeffs, 0.2, magnitude.compute(), rjb, v30.compute(), mechanism)
    for name, value in zip(NAMES, got):
        assert identical(value, getattr(want, name)), name


def test_scalars_and_numpy_arrays(coeffs):
    out = gmpe.dask.predict(coeffs, np.float32(1.0), 6.5, [10.0, 20.0], 760.0, "S")
    assert out.y.shape == (2,)
    want = gmpe.predict(coeffs, 1.0, 6.5, np.array([10.0, 20.0], np.float32), 760.0, "S")
    assert identical(out.y.compute(), want.y)
    assert identical(gmpe.dask.predict(coeffs, 0.0, 7.0, 10.0, 400.0, 2).pga4nl.compute(),
                     gmpe.predict(coeffs, 0.0, 7.0, 10.0, 400.0, 2).pga4nl)
    m = da.linspace(4.0, 8.0, 50_000, chunks=20_000, dtype=np.float32)
    assert identical(gmpe.dask.predict(coeffs, -1.0, m, 3.0, 300.0, "n", threads=3).y.compute(),
                     gmpe.predict(coeffs, -1.0, m.compute(), 3.0, 300.0, "n", threads=1).y)


def test_masked_numpy_inputs_are_taken_as_gmpe_predict_takes_them(coeffs):
    # Masked elements are NaN, whichever input holds them; a masked
    # mechanism is refused when the graph is built.
    mask = [False, True, False]
    args = {"period": np.ma.array(["PGA", "SA(1)", "SA(0.2)"], mask=mask),
            "magnitude": np.ma.array([5.0, 6.0, 7.0], mask=mask),
            "rjb": np.ma.array([1.0, 10.0, 100.0], mask=mask),
            "v30": np.ma.array([300.0, 400.0, 760.0], mask=mask)}
    plain = {"period": 0.2, "magnitude": 6.5, "rjb": 10.0, "v30": 500.0}
    for name, masked in args.items():
        given = dict(plain, **{name: masked})
        got = gmpe.dask.predict(coeffs, **given, mechanism="R").y.compute()
        assert np.isnan(got[1]) and not np.isnan(got[[0, 2]]).any(), name
        assert identical(got, gmpe.predict(coeffs, **given, mechanism="R").y), name
    with pytest.raises(ValueError, match="mechanism: a masked element"):
        gmpe.dask.predict(coeffs, 0.2, 6.5, 10.0, 500.0, np.ma.array(["R", "S"], mask=[False, True]))


def test_inputs_that_do_not_broadcast(coeffs):
    with pytest.raises(ValueError):
        gmpe.dask.predict(coeffs, 0.2, np.zeros(3), np.zeros(4), 760.0, "U")


def test_errors_inside_dask_arrays_are_raised_at_compute(coeffs):
    mechanism = da.from_array(np.array(["S", "X"] * 5), chunks=5)
    out = gmpe.dask.predict(coeffs, 0.2, da.full(10, 6.0, chunks=5), 10.0, 760.0, mechanism)
    with pytest.raises(ValueError, match="mechanism"):
        out.y.compute(scheduler="sync")
    periods = da.from_array(np.float32([0.2, 0.33]), chunks=1)
    with pytest.raises(gmpe.PeriodNotFound):
        gmpe.dask.predict(coeffs, periods, 6.0, 10.0, 760.0, "S").y.compute(scheduler="sync")


@pytest.mark.parametrize("period, mechanism, rjb, v30, error", [
    (0.33, "S", 10.0, 760.0, gmpe.PeriodNotFound),
    (np.float32([0.2, 0.21]), "S", 10.0, 760.0, gmpe.PeriodNotFound),
    ("SA(0.33)", "S", 10.0, 760.0, gmpe.PeriodNotFound),
    ("PGD", "S", 10.0, 760.0, ValueError),
    (0.2, "X", 10.0, 760.0, ValueError),
    (0.2, np.array(["S", "Q"]), 10.0, 760.0, ValueError),
    (0.2, [0, 7], 10.0, 760.0, ValueError),
    (0.2, "S", np.array([1.0, -1.0]), 760.0, ValueError),
    (0.2, "S", 10.0, 0.0, ValueError),
])
def test_numpy_and_scalar_inputs_are_checked_when_the_graph_is_built(coeffs, period, mechanism, rjb, v30,
                                                                     error):
    m = da.full(2, 6.0, chunks=1)
    with pytest.raises(error) as built:
        gmpe.dask.predict(coeffs, period, m, rjb, v30, mechanism)
    with pytest.raises(error) as eager:
        gmpe.predict(coeffs, period, m.compute(), rjb, v30, mechanism)
    # the same message (but for the count of elements, which the graph does not know)
    assert str(built.value).split(" (")[0] == str(eager.value).split(" (")[0]


def test_the_interface_of_gmpe_prediction(coeffs):
    magnitude, rjb, v30, mechanism = scenarios(500, 200)
    out = gmpe.dask.predict(coeffs, "SA(0.2)", magnitude, rjb, v30, mechanism)
    want = gmpe.predict(coeffs, 0.2, magnitude.compute(), rjb, v30.compute(), mechanism)
    assert out.fields == want.fields == gmpe.Prediction.fields and out.shape == want.shape == (4, 500)
    assert set(out.as_dict()) == set(want.fields)
    for name in ("ln_y", "sigma", "tau", "phi"):
        assert identical(getattr(out, name).compute(), getattr(want, name)), name
    part = gmpe.dask.predict(coeffs, "SA(0.2)", magnitude, rjb, v30, mechanism, outputs=("y", "sigma"))
    assert part.fields == ("y", "sigma") and len(part) == 2
    with pytest.raises(AttributeError, match="fm"):
        part.fm
    y, sigma = dask.compute(*part)
    assert identical(y, want.y) and identical(sigma, want.sigma)
    interp = gmpe.dask.predict(coeffs, 0.22, magnitude, rjb, v30, mechanism, outputs=("y",), interpolate=True)
    assert identical(interp.y.compute(), gmpe.predict(coeffs, 0.22, magnitude.compute(), rjb, v30.compute(),
                                                      mechanism, interpolate=True).y)


def test_two_process_cluster(coeffs, monkeypatch):
    distributed = pytest.importorskip("distributed")
    # the workers import gmpe from where this process does
    package_dir = str(Path(gmpe.__file__).resolve().parents[1])
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(
        [package_dir] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))
    n, chunk = 1_000_000, 125_000  # 4 million scenarios in 8 chunks
    magnitude, rjb, v30, mechanism = scenarios(n, chunk)
    with dask.config.set({"distributed.comm.timeouts.connect": "30s"}):
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=None, worker_dashboard_address=None,
                                      silence_logs=40) as cluster, \
                distributed.Client(cluster, timeout="60s") as client:
            out = gmpe.dask.predict(coeffs, 0.2, magnitude, rjb, v30, mechanism)
            assert out.y.npartitions == 8
            assert len(client.scheduler_info()["workers"]) == 2
            got = client.gather(client.compute(list(out)))
    want = gmpe.predict(coeffs, 0.2, magnitude.compute(), rjb, v30.compute(), mechanism)
    for name, value in zip(NAMES, got):
        assert identical(value, getattr(want, name)), name


LEVELS = np.geomspace(1e-3, 2.0, 9)


def hazard_graphs(coeffs, **changes):
    """The Dask hazard curves of two ruptures and two sites, chunked one by
    one, and their numpy curves: near (10 km) unless changes say otherwise."""
    args = dict(imt="SA(0.2)", levels=LEVELS, magnitude=np.array([6.5, 7.2]), rate=np.array([0.01, 0.002]),
                rjb=np.full((2, 2), 10.0), v30=np.array([760.0, 400.0]), mechanism="S", truncation=None)
    args.update(changes)
    lazy = dict(args, rjb=da.from_array(args["rjb"], chunks=1))
    return gmpe.dask.hazard_curves(coeffs, **lazy), gmpe.hazard_curves(coeffs, **args)


def test_hazard_graphs_computed_together_keep_their_own_curves(coeffs):
    (near, want_near), (far, want_far) = hazard_graphs(coeffs), hazard_graphs(coeffs, rjb=np.full((2, 2), 100.0))
    assert not np.allclose(want_near, want_far)
    got_near, got_far = dask.compute(near, far, scheduler="sync")
    np.testing.assert_allclose(got_near, want_near, rtol=1e-12)
    np.testing.assert_allclose(got_far, want_far, rtol=1e-12)
    np.testing.assert_allclose((near + far).compute(scheduler="sync"), want_near + want_far, rtol=1e-12)
    np.testing.assert_allclose(far.compute(scheduler="sync"), want_far, rtol=1e-12)


def test_hazard_graph_keys_are_tokens_of_everything_that_makes_the_curves(coeffs, tmp_path):
    from conftest import example_rows, write_coeffs

    rows = example_rows()
    rows[1] = rows[1][:1] + [repr(float(rows[1][1]) + 0.25)] + rows[1][2:]  # e1 of PGA
    other = gmpe.Coefficients(write_coeffs(tmp_path / "c.txt", rows))
    base = hazard_graphs(coeffs)[0]
    # the same inputs, in new objects, give the same keys
    assert hazard_graphs(gmpe.Coefficients(coeffs.path))[0].name == base.name
    changes = {"imt": "PGA", "levels": LEVELS[:-1] * 1.5, "magnitude": np.array([6.5, 7.3]),
               "rate": np.array([0.01, 0.003]), "rjb": np.full((2, 2), 11.0), "v30": np.array([760.0, 401.0]),
               "mechanism": "R", "truncation": 3.0}
    names = {what: hazard_graphs(coeffs, **{what: value})[0].name for what, value in changes.items()}
    names["coefficients"] = hazard_graphs(other)[0].name
    assert len(set(names.values()) | {base.name}) == len(names) + 1, names


def test_predict_graphs_computed_together_keep_their_own_values(coeffs):
    m = da.from_array(np.float32([5.5, 6.5, 7.5]), chunks=1)
    near, far = (gmpe.dask.predict(coeffs, 0.2, m, rjb, 760.0, "S", outputs=("y",)).y for rjb in (10.0, 100.0))
    got = dask.compute(near, far, scheduler="sync")
    for value, rjb in zip(got, (10.0, 100.0)):
        assert identical(value, gmpe.predict(coeffs, 0.2, m.compute(), rjb, 760.0, "S").y)


def test_a_hazard_graph_persisted_on_a_cluster_is_not_taken_for_another(coeffs):
    distributed = pytest.importorskip("distributed")
    (near, want_near), (far, want_far) = hazard_graphs(coeffs), hazard_graphs(coeffs, rjb=np.full((2, 2), 100.0))
    with dask.config.set({"distributed.comm.timeouts.connect": "60s"}):
        with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False,
                                      dashboard_address=None, silence_logs=40) as cluster, \
                distributed.Client(cluster, timeout="60s") as client:
            kept = client.persist(near)
            distributed.wait(kept)
            got_far = client.compute(far).result()
            got_near = client.compute(kept).result()
    np.testing.assert_allclose(got_far, want_far, rtol=1e-12)
    np.testing.assert_allclose(got_near, want_near, rtol=1e-12)
