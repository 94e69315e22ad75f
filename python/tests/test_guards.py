"""The guards of the package: the messages of periods without a row and of
arguments of mismatched lengths, the refusal of values no hazard sum can take,
and the warning for values outside the plausible ranges."""

from __future__ import annotations

import pickle
import warnings

import numpy as np
import pytest

import gmpe

# examples/coeffs.txt has the rows -1 (PGV), 0 (PGA), then 0.01 to 10 s,
# with 0.2 and 0.25, 7.5 and 10 among them.


@pytest.mark.parametrize("period, interpolate, hinted", [
    (0.22, False, [0.22]),            # between the rows 0.2 and 0.25
    ([0.22, 11.0], False, [0.22]),    # 11 s lies above the last row
    ([7.7, 0.33], False, [0.33, 7.7]),
    (11.0, False, []),
    (0.005, False, []),               # between PGA and the first spectral row: never interpolated
    (-0.5, False, []),                # beside PGV
    (11.0, True, []),                 # interpolating already: outside the rows
])
def test_period_not_found_suggests_interpolate_between_two_rows(coeffs, period, interpolate, hinted):
    with pytest.raises(gmpe.PeriodNotFound) as info:
        gmpe.predict(coeffs, period, 6.0, 10.0, 760.0, "S", interpolate=interpolate)
    err = info.value
    np.testing.assert_array_equal(err.interpolable, np.float32(hinted))
    assert ("interpolate=True" in str(err)) == bool(hinted)
    for t in hinted:
        assert str(np.float32(t)) in str(err).split(";")[0]
    back = pickle.loads(pickle.dumps(err))
    assert str(back) == str(err)


def test_hazard_curves_do_not_suggest_interpolate(coeffs):
    # hazard_curves take the file's rows: it has no interpolate
    with pytest.raises(gmpe.PeriodNotFound) as info:
        gmpe.hazard_curves(coeffs, "SA(0.22)", [0.1], [6.0], [1e-3], [[10.0]], [760.0], "S")
    assert "interpolate" not in str(info.value)
    np.testing.assert_array_equal(info.value.missing, np.float32([0.22]))


# --- arguments of mismatched lengths, named ---

@pytest.mark.parametrize("args, message", [
    (("PGA", [6.0, 7.0, 8.0], [1.0, 2.0, 3.0, 4.0], 760.0, "S"),
     "rjb of shape (4,) does not broadcast against magnitude of shape (3,)"),
    ((["PGA", "SA(1)"], 6.0, 10.0, [400.0, 760.0, 900.0], "S"),
     "v30 of shape (3,) does not broadcast against period of shape (2,)"),
    (("PGA", np.full((3, 1), 6.0), np.ones((1, 4)), np.full((3, 5), 760.0), "S"),
     "v30 of shape (3, 5) does not broadcast against rjb of shape (1, 4)"),
    (("PGA", [6.0, 7.0, 8.0], 10.0, 760.0, ["S", "R"]),
     "mechanism of shape (2,) does not broadcast against magnitude of shape (3,)"),
])
def test_inputs_that_do_not_broadcast_are_named(coeffs, args, message):
    with pytest.raises(ValueError) as info:
        gmpe.predict(coeffs, *args)
    assert str(info.value) == message
    gmpe_dask = pytest.importorskip("gmpe.dask")
    with pytest.raises(ValueError) as info:
        gmpe_dask.predict(coeffs, *args)
    assert str(info.value) == message


def four_ruptures_three_sites():
    return (np.array([5.5, 6.0, 6.5, 7.0]), np.full(4, 1e-3), np.full((4, 3), 20.0), np.array([300.0, 500.0, 760.0]),
            np.array(["S", "R", "N", "U"]))


@pytest.mark.parametrize("change, message", [
    (dict(rate=np.full(3, 1e-3)), "rate: magnitude has 4 ruptures but rate has 3"),
    (dict(rate=np.full(5, 1e-3)), "rate: magnitude has 4 ruptures but rate has 5"),
    (dict(mechanism=np.array(["S", "R", "N"])), "mechanism: magnitude has 4 ruptures but mechanism has 3"),
    (dict(rjb=np.full((3, 3), 20.0)), "rjb: magnitude has 4 ruptures but rjb has 3 rows"),
    (dict(rjb=np.full((3, 4), 20.0)), "rjb: magnitude has 4 ruptures but rjb has 3 rows"),
    (dict(rjb=np.full((4, 2), 20.0)), "rjb: v30 has 3 sites but rjb has 2 columns"),
])
@pytest.mark.parametrize("how", ["numpy", "dask", "dask lazy"])
def test_hazard_arguments_of_mismatched_lengths_are_named(coeffs, change, message, how):
    names = ("magnitude", "rate", "rjb", "v30", "mechanism")
    args = dict(zip(names, four_ruptures_three_sites()))
    args.update(change)
    if how == "numpy":
        run = gmpe.hazard_curves
    else:
        da = pytest.importorskip("dask.array")
        run = pytest.importorskip("gmpe.dask").hazard_curves
        if how == "dask lazy":
            args = {k: da.from_array(v, chunks=2) for k, v in args.items()}
    with pytest.raises(ValueError) as info:
        run(coeffs, "PGA", [0.1, 0.2], *(args[n] for n in names))
    assert str(info.value).startswith(message)


def test_one_v30_for_every_site(coeffs):
    m, rate, rjb, _, mech = four_ruptures_three_sites()
    one = gmpe.hazard_curves(coeffs, "PGA", [0.01, 0.1], m, rate, rjb, 500.0, mech)
    each = gmpe.hazard_curves(coeffs, "PGA", [0.01, 0.1], m, rate, rjb, np.full(3, 500.0), mech)
    assert one.shape == (3, 2) and one.tobytes() == each.tobytes()


# --- values no hazard sum takes: refused before any work, by argument and index ---

BAD_VALUES = [
    # (argument, its value, the index named)
    ("rate", [1e-3, 1e-3, -1.0, 1e-3], 2),
    ("rate", [np.nan, 1e-3, 1e-3, 1e-3], 0),
    ("rate", [1e-3, 1e-3, 1e-3, np.inf], 3),
    ("rate", [1e-3, -np.inf, 1e-3, 1e-3], 1),
    ("magnitude", [5.5, np.nan, 6.5, 7.0], 1),
    ("levels", [0.1, 0.0, 0.2], 1),
    ("levels", [0.1, 0.2, -0.3], 2),
    ("levels", [np.nan, 0.2], 0),
]


def hazard_args(name, value):
    args = dict(zip(("magnitude", "rate", "rjb", "v30", "mechanism"), four_ruptures_three_sites()))
    args["levels"] = np.array([0.05, 0.1])
    args[name] = np.array(value)
    return args


def call_hazard(run, coeffs, args, **kw):
    return run(coeffs, "PGA", args["levels"], args["magnitude"], args["rate"], args["rjb"], args["v30"],
               args["mechanism"], **kw)


@pytest.fixture
def no_library_hazard(monkeypatch):
    """The library's hazard sums made to fail the test if they are reached."""
    from gmpe import _hazard

    def reached(*args, **kw):
        raise AssertionError("the library's hazard sums were called")

    monkeypatch.setattr(_hazard._gmpe, "hazard", reached)


@pytest.mark.parametrize("name, value, index", BAD_VALUES)
def test_hazard_values_refused_before_any_work(coeffs, no_library_hazard, name, value, index):
    with pytest.raises(ValueError, match=rf"^{name} must be .* the first at index \({index},\)"):
        call_hazard(gmpe.hazard_curves, coeffs, hazard_args(name, value))
    gmpe_dask = pytest.importorskip("gmpe.dask")
    with pytest.raises(ValueError, match=rf"^{name} must be .* the first at index \({index},\)"):
        call_hazard(gmpe_dask.hazard_curves, coeffs, hazard_args(name, value))  # no compute: at once


@pytest.mark.parametrize("name, value, index", [case for case in BAD_VALUES if case[0] != "levels"])
def test_dask_values_inside_dask_arrays_name_the_index_in_the_whole_array(coeffs, name, value, index):
    da = pytest.importorskip("dask.array")
    gmpe_dask = pytest.importorskip("gmpe.dask")
    args = hazard_args(name, value)
    args[name] = da.from_array(args[name], chunks=2)  # the bad value of blocks 0 and 1
    curves = call_hazard(gmpe_dask.hazard_curves, coeffs, args)
    with pytest.raises(ValueError, match=rf"^{name} must be .* the first at index \({index},\)"):
        curves.compute(scheduler="sync")


@pytest.mark.parametrize("t", [0, -1.0, np.inf, -np.inf, np.nan, "50", True, [50.0], np.array([50.0])])
def test_investigation_time_must_be_a_finite_number_above_0(coeffs, no_library_hazard, t):
    args = hazard_args("rate", np.full(4, 1e-3))
    with pytest.raises(ValueError, match="^investigation_time must be a finite number of years above 0"):
        call_hazard(gmpe.hazard_curves, coeffs, args, investigation_time=t)
    gmpe_dask = pytest.importorskip("gmpe.dask")
    with pytest.raises(ValueError, match="^investigation_time must be a finite number of years above 0"):
        call_hazard(gmpe_dask.hazard_curves, coeffs, args, investigation_time=t)


@pytest.mark.parametrize("t", [50, 50.0, np.float32(50.0), np.int64(50), np.array(50.0)])
def test_investigation_time_of_any_real_type(coeffs, t):
    args = hazard_args("rate", np.full(4, 1e-3))
    want = call_hazard(gmpe.hazard_curves, coeffs, args, investigation_time=50.0)
    assert call_hazard(gmpe.hazard_curves, coeffs, args, investigation_time=t).tobytes() == want.tobytes()


# --- inputs outside the plausible ranges: one OutOfRangeWarning a call ---

@pytest.fixture
def default_ranges():
    before = gmpe.set_plausible_ranges(gmpe.DEFAULT_PLAUSIBLE_RANGES)
    yield
    gmpe.set_plausible_ranges(before)


def given(call):
    """The OutOfRangeWarnings of a call, and its result."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return [w for w in caught if issubclass(w.category, gmpe.OutOfRangeWarning)], result


SCENARIO = dict(magnitude=6.5, rjb=[5.0, 50.0], v30=760.0)


@pytest.mark.parametrize("change, parts", [
    (dict(magnitude=65.0), ["magnitude: 1 of 1 element(s) outside [2, 10], the first at the scalar (65.0)"]),
    (dict(magnitude=[[6.0], [1.5], [11.0]]),
     ["magnitude: 2 of 3 element(s) outside [2, 10], the first at index (1, 0) (1.5)"]),
    (dict(rjb=[[5.0, 20000.0], [3e4, 1.0]]),
     ["rjb: 2 of 4 element(s) outside [0, 1000] km, the first at index (0, 1) (20000.0)"]),
    (dict(v30=[760.0, 50.0]), ["v30: 1 of 2 element(s) outside [100, 3000] m/s, the first at index (1,) (50.0)"]),
    (dict(v30=7600.0), ["v30: 1 of 1 element(s) outside [100, 3000] m/s, the first at the scalar (7600.0)"]),
    (dict(magnitude=[[65.0], [6.0]], rjb=[10000.0, 10.0], v30=0.76),
     ["magnitude: 1 of 2 element(s) outside [2, 10], the first at index (0, 0) (65.0)",
      "rjb: 1 of 2 element(s) outside [0, 1000] km, the first at index (0,) (10000.0)",
      "v30: 1 of 1 element(s) outside [100, 3000] m/s, the first at the scalar (0.76)"]),
    # the bounds belong to the ranges; NaN is no slip of units
    (dict(magnitude=[2.0, 10.0], rjb=[0.0, 1000.0], v30=[100.0, 3000.0]), []),
    (dict(magnitude=[np.nan, 6.0], rjb=[np.nan, 1.0], v30=[np.nan, 400.0]), []),
    (dict(magnitude=np.ma.masked_array([6.0, 65.0], [False, True])), []),
])
def test_predict_warns_once_of_inputs_outside_the_plausible_ranges(coeffs, default_ranges, change, parts):
    args = dict(SCENARIO, **change)
    caught, p = given(lambda: gmpe.predict(coeffs, "PGA", args["magnitude"], args["rjb"], args["v30"], "S"))
    assert len(caught) == (1 if parts else 0)
    if parts:
        text = str(caught[0].message)
        assert text.startswith("gmpe.predict: inputs outside the plausible ranges")
        assert all(part in text for part in parts), text
        assert text.count(" element(s) outside ") == len(parts)
        assert issubclass(caught[0].category, UserWarning)
    # the prediction is computed as without the warning
    gmpe.set_plausible_ranges({name: (-np.inf, np.inf) for name in gmpe.DEFAULT_PLAUSIBLE_RANGES})
    quiet, q = given(lambda: gmpe.predict(coeffs, "PGA", args["magnitude"], args["rjb"], args["v30"], "S"))
    assert not quiet
    assert all(getattr(p, f).tobytes() == getattr(q, f).tobytes() for f in gmpe.Prediction.fields)


def hazard_inputs(magnitude=(6.0, 65.0, 7.0), rjb_scale=1.0):
    m = np.array(magnitude)
    return m, np.full(len(m), 1e-3), np.full((len(m), 2), 20.0) * rjb_scale, np.array([400.0, 760.0]), "R"


def test_the_warning_points_at_the_callers_line(coeffs, default_ranges):
    da = pytest.importorskip("dask.array")
    gmpe_dask = pytest.importorskip("gmpe.dask")
    args = hazard_inputs()
    calls = [
        lambda: gmpe.predict(coeffs, "PGA", args[0], 10.0, 760.0, "S"),
        lambda: gmpe.hazard_curves(coeffs, "PGA", [0.1], *args),
        lambda: gmpe.hazard_curves(coeffs, "PGA", [0.1], *args, investigation_time=50.0),
        lambda: gmpe_dask.predict(coeffs, "PGA", args[0], 10.0, 760.0, "S"),
        lambda: gmpe_dask.hazard_curves(coeffs, "PGA", [0.1], args[0], args[1], da.from_array(args[2]), *args[3:]),
    ]
    for call in calls:
        caught, _ = given(call)
        assert len(caught) == 1
        assert caught[0].filename == __file__
        assert caught[0].lineno == call.__code__.co_firstlineno, caught[0]


@pytest.mark.parametrize("scheduler", ["sync", "threads"])
def test_dask_warns_when_the_graph_is_built_and_not_again_per_block(coeffs, default_ranges, scheduler):
    da = pytest.importorskip("dask.array")
    gmpe_dask = pytest.importorskip("gmpe.dask")
    m, rate, rjb, v30, mech = hazard_inputs(magnitude=(6.0, 65.0, 7.0, 70.0), rjb_scale=100.0)
    caught, curves = given(lambda: gmpe_dask.hazard_curves(coeffs, "PGA", [0.1, 0.2], m, rate,
                                                            da.from_array(rjb, chunks=(1, 1)), v30, mech))
    assert len(caught) == 1
    assert "magnitude: 2 of 4" in str(caught[0].message) and "rjb" not in str(caught[0].message)  # rjb lazy
    again, values = given(lambda: curves.compute(scheduler=scheduler))
    assert not again
    caught, p = given(lambda: gmpe_dask.predict(coeffs, "PGA", da.from_array(m, chunks=1), rjb[:, 0], 760.0, "S"))
    assert len(caught) == 1 and "rjb: 4 of 4" in str(caught[0].message)
    again, _ = given(lambda: p.y.compute(scheduler=scheduler))
    assert not again


def test_the_ranges_are_settable(coeffs, default_ranges):
    far = [5.0, 10000.0]
    assert gmpe.plausible_ranges() == {"magnitude": (2.0, 10.0), "rjb": (0.0, 1000.0), "v30": (100.0, 3000.0)}
    before = gmpe.set_plausible_ranges(rjb=(0.0, 2e4))
    assert before == dict(gmpe.DEFAULT_PLAUSIBLE_RANGES)
    assert gmpe.plausible_ranges()["rjb"] == (0.0, 2e4)
    assert not given(lambda: gmpe.predict(coeffs, "PGA", 6.0, far, 760.0, "S"))[0]
    caught, _ = given(lambda: gmpe.predict(coeffs, "PGA", 9.0, far, 760.0, "S"))
    assert not caught
    gmpe.set_plausible_ranges({"magnitude": (4.0, 8.5)})
    caught, _ = given(lambda: gmpe.predict(coeffs, "PGA", 9.0, far, 760.0, "S"))
    assert len(caught) == 1 and "magnitude: 1 of 1 element(s) outside [4, 8.5]" in str(caught[0].message)
    assert gmpe.plausible_ranges()["rjb"] == (0.0, 2e4)  # the others kept
    gmpe.set_plausible_ranges(before)
    caught, _ = given(lambda: gmpe.predict(coeffs, "PGA", 6.0, far, 760.0, "S"))
    assert len(caught) == 1 and "rjb: 1 of 2" in str(caught[0].message)


@pytest.mark.parametrize("bad", [dict(depth=(0.0, 1.0)), dict(rjb=(10.0, 5.0)), dict(v30=(np.nan, 1.0)),
                                 dict(magnitude="ab"), dict(magnitude=(1.0, 2.0, 3.0)), dict(rjb=5.0)])
def test_a_range_that_is_none_is_refused(default_ranges, bad):
    with pytest.raises(ValueError, match="^plausible ranges"):
        gmpe.set_plausible_ranges(**bad)
    assert gmpe.plausible_ranges() == dict(gmpe.DEFAULT_PLAUSIBLE_RANGES)
