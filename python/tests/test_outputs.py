"""The outputs ln_y, sigma, tau and phi against the coefficient file's own columns,
outputs= (only those asked for are held), and the thread count."""

from __future__ import annotations

import numpy as np
import pytest

import gmpe
from conftest import example_rows, write_coeffs

# Columns of a row (0-based): the standard deviations.
SIG1, SIG2_U, SIGT_U, SIG2_M, SIGT_M = 26, 27, 28, 29, 30


@pytest.fixture(scope="module")
def distinct(tmp_path_factory):
    """The example rows with deviations of their own in every row and column."""
    rows = [list(r) for r in example_rows()]
    for k, r in enumerate(rows):
        for col, base in ((SIG1, 0.41), (SIG2_U, 0.23), (SIGT_U, 0.61), (SIG2_M, 0.19), (SIGT_M, 0.53)):
            r[col] = f"{base + 0.0071 * k + 0.0003 * col:.4f}"
    path = write_coeffs(tmp_path_factory.mktemp("distinct") / "c.txt", rows)
    return gmpe.Coefficients(path), rows


def scenarios(periods, n=400, seed=2):
    rng = np.random.default_rng(seed)
    return (rng.choice(periods, n), rng.uniform(4, 8.5, n), rng.uniform(0, 250, n),
            rng.uniform(150, 1500, n), rng.choice(np.array(list("USNR")), n))


def test_deviations_are_the_rows_columns(distinct):
    c, rows = distinct
    per, m, rjb, v30, mech = scenarios(np.float32([float(r[0]) for r in rows if float(r[0]) != 10]))
    p = gmpe.predict(c, per, m, rjb, v30, mech)
    first_row = {}
    for k, r in enumerate(rows):
        first_row.setdefault(np.float32(float(r[0])), k)
    for i in range(len(per)):
        r = rows[first_row[np.float32(per[i])]]
        u = mech[i] == "U"
        assert p.sigma[i] == np.float32(float(r[SIGT_U if u else SIGT_M])), i
        assert p.tau[i] == np.float32(float(r[SIG2_U if u else SIG2_M])), i
        assert p.phi[i] == np.float32(float(r[SIG1])), i
    for name in ("sigma", "tau", "phi"):
        assert getattr(p, name).dtype == np.float32


def test_ln_y_is_the_sum_before_the_exponential(coeffs):
    per, m, rjb, v30, mech = scenarios(coeffs.periods[coeffs.periods != 10], n=3000, seed=4)
    p = gmpe.predict(coeffs, per, m, rjb, v30, mech)
    # float32 sums in the equation's order: (fm + fd) + fs
    want = (p.fm + p.fd) + p.fs
    assert want.dtype == np.float32
    np.testing.assert_array_equal(p.ln_y.view(np.uint32), want.view(np.uint32))
    # y = e^ln_y (the C library's expf and numpy's may differ in the last bit)
    np.testing.assert_allclose(p.y, np.exp(p.ln_y.astype(np.float64)), rtol=3e-7)
    # e^sigma is expsiglny; ln(expsiglny) is not always sigma
    np.testing.assert_allclose(p.expsiglny, np.exp(p.sigma.astype(np.float64)), rtol=3e-7)


def test_undefined_normal_faulting_is_nan_in_the_new_outputs_too(coeffs):
    p = gmpe.predict(coeffs, 10.0, 7.0, 20.0, 760.0, ["N", "R"])
    for name in ("ln_y", "sigma", "tau", "phi"):
        v = getattr(p, name)
        assert np.isnan(v[0]) and np.isfinite(v[1]), name


@pytest.mark.parametrize("outputs", [("y", "sigma"), ("sigma", "y"), ("ln_y",), ("phi", "tau"), "fm",
                                     ("y", "y", "pga4nl")])
def test_outputs_holds_only_those_asked_for_with_the_same_bits(coeffs, outputs):
    args = scenarios(coeffs.periods[coeffs.periods != 10], n=9000, seed=8)
    full = gmpe.predict(coeffs, *args)
    part = gmpe.predict(coeffs, *args, outputs=outputs)
    asked = {outputs} if isinstance(outputs, str) else set(outputs)
    assert set(part.fields) == asked
    assert list(part.fields) == [n for n in gmpe.Prediction.fields if n in asked]  # the class's order
    assert set(part.as_dict()) == asked and part.shape == full.shape
    for name in gmpe.Prediction.fields:
        if name in asked:
            assert getattr(part, name).tobytes() == getattr(full, name).tobytes(), name
        else:
            with pytest.raises(AttributeError, match=name):
                getattr(part, name)


@pytest.mark.parametrize("outputs, error", [(("y", "sigmaa"), ValueError), ((), ValueError),
                                            (("Y",), ValueError)])
def test_unknown_outputs_are_errors(coeffs, outputs, error):
    with pytest.raises(error, match="output"):
        gmpe.predict(coeffs, 0.0, 6.0, 10.0, 760.0, "U", outputs=outputs)


@pytest.mark.parametrize("outputs, shown", [(b"y", "got bytes"), (bytearray(b"y"), "got bytearray"),
                                            ([b"y"], "got b'y' (bytes)"), (("y", 1), "got 1 (int)"),
                                            (np.array([b"y"]), "got b'y' (bytes_)"), (7, "got int")])
def test_outputs_that_are_not_str_are_type_errors(coeffs, outputs, shown):
    # bytes are a sequence of ints: never taken as names
    with pytest.raises(TypeError, match="outputs must be a str or a sequence of str") as info:
        gmpe.predict(coeffs, 0.0, 6.0, 10.0, 760.0, "U", outputs=outputs)
    assert shown in str(info.value)


@pytest.mark.parametrize("outputs", [np.array(["sigma", "y"]), np.array("y"), np.str_("y"), iter(["y"])])
def test_numpy_texts_and_iterables_name_outputs(coeffs, outputs):
    p = gmpe.predict(coeffs, 0.0, 6.0, 10.0, 760.0, "U", outputs=outputs)
    assert p.fields == (("y", "sigma") if np.ndim(outputs) == 1 else ("y",))


@pytest.mark.parametrize("threads, error", [
    (0, ValueError), (-3, ValueError), (True, TypeError), (False, TypeError), (2.0, TypeError),
    ("2", TypeError), (np.float64(1), TypeError),
])
def test_threads_is_a_positive_int(coeffs, threads, error):
    with pytest.raises(error, match="threads"):
        gmpe.predict(coeffs, 0.0, 6.0, 10.0, 760.0, "U", threads=threads)


def test_threads_as_numpy_int_and_default_give_the_same(coeffs):
    args = scenarios(coeffs.periods[coeffs.periods != 10], n=200_000, seed=9)
    one = gmpe.predict(coeffs, *args, threads=1, outputs=("y", "sigma", "ln_y"))
    for threads in (np.int64(3), None):
        other = gmpe.predict(coeffs, *args, threads=threads, outputs=("y", "sigma", "ln_y"))
        for name in one.fields:
            assert getattr(other, name).tobytes() == getattr(one, name).tobytes()


def test_a_prediction_cannot_be_changed_and_pickles(coeffs):
    import pickle
    p = gmpe.predict(coeffs, [0.0, 0.2], 6.0, 10.0, 760.0, "S", outputs=("y", "sigma"))
    with pytest.raises(AttributeError):
        p.y = np.zeros(2, np.float32)
    q = pickle.loads(pickle.dumps(p))
    assert q.fields == p.fields and q.y.tobytes() == p.y.tobytes() and list(q.imt) == ["PGA", "SA(0.2)"]


def test_out_arrays_are_filled_in_place(coeffs):
    per, m, rjb, v30, mech = scenarios(coeffs.periods, n=3000, seed=9)
    m2 = m.reshape(30, 100)
    want = gmpe.predict(coeffs, per.reshape(30, 100), m2, rjb.reshape(30, 100), v30.reshape(30, 100),
                        mech.reshape(30, 100))
    out = {"sigma": np.full((30, 100), -1, np.float32), "y": np.full((30, 100), -1, np.float32)}
    for threads in (1, 4):  # the same arrays, twice
        got = gmpe.predict(coeffs, per.reshape(30, 100), m2, rjb.reshape(30, 100), v30.reshape(30, 100),
                           mech.reshape(30, 100), threads=threads, out=out)
        assert got.y is out["y"] and got.sigma is out["sigma"]
        for name in out:
            assert out[name].tobytes() == getattr(want, name).tobytes(), name
        with pytest.raises(AttributeError, match="not computed"):
            got.fm  # noqa: B018 - only the keys of out are computed
    # outputs= may say the same; interpolated periods fill the arrays too.
    t = np.float32([0.15, 0.2, 0.35])
    ln_y = np.empty(3, np.float32)
    p = gmpe.predict(coeffs, t, 6.0, 10.0, 760.0, "S", outputs=["ln_y"], interpolate=True, out={"ln_y": ln_y})
    assert p.ln_y is ln_y
    assert ln_y.tobytes() == gmpe.predict(coeffs, t, 6.0, 10.0, 760.0, "S", interpolate=True).ln_y.tobytes()


def test_out_arrays_that_cannot_be_filled_are_refused(coeffs):
    rjb = np.linspace(1, 100, 8, dtype=np.float32)
    good = np.zeros(8, np.float32)
    read_only = np.zeros(8, np.float32)
    read_only.flags.writeable = False
    bad = [
        ({"y": np.zeros(8)}, ValueError, r"out\['y'\] must be float32, got float64"),
        ({"y": np.zeros(9, np.float32)}, ValueError, r"out\['y'\] has shape \(9,\); the inputs broadcast to \(8,\)"),
        ({"y": np.zeros(16, np.float32)[::2]}, ValueError, r"out\['y'\] must be C-contiguous"),
        ({"y": read_only}, ValueError, r"out\['y'\] must be writeable"),
        ({"y": rjb}, ValueError, r"out\['y'\] overlaps rjb"),
        ({"y": good, "fm": good[:]}, ValueError, r"out\['fm'\] overlaps out\['y'\]"),
        ({"y": [0.0] * 8}, TypeError, r"out\['y'\] must be a numpy array, got list"),
        ({"y": np.ma.zeros(8, np.float32)}, TypeError, r"out\['y'\] must be a numpy array, got MaskedArray"),
        ({"nope": good}, ValueError, "no output named 'nope'"),
        ([("y", good)], TypeError, "out must be a dict of output names to arrays, got list"),
    ]
    for out, error, message in bad:
        with pytest.raises(error, match=message):
            gmpe.predict(coeffs, 0.2, 6.0, rjb, 760.0, "S", out=out)
    with pytest.raises(ValueError, match="out and outputs name different outputs"):
        gmpe.predict(coeffs, 0.2, 6.0, rjb, 760.0, "S", outputs=["y", "fm"], out={"y": good})
    assert not good.any()  # nothing was written into a refused call's arrays


def test_the_extension_keeps_its_writes_inside_the_arrays_given(coeffs):
    # Below the package's checks: the extension itself refuses an array it
    # would write past or into the wrong type of.
    args = [np.full(4, v, np.float32) for v in (0.2, 6.0, 10.0, 760.0)] + [np.array(list("SSSS"))]
    for a in (np.zeros(3, np.float32), np.zeros(4), np.zeros(8, np.float32)[::2]):
        with pytest.raises(ValueError, match=r"out\[y\]: expected a writeable C-contiguous float32 array"):
            gmpe._gmpe.predict(coeffs._table, *args, 1, ("y",), {"y": a})
