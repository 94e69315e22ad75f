"""predict: broadcasting, the mechanism forms, the failures, threads, and values
against a separate float32 derivation of the formulas."""

from __future__ import annotations

import os
import signal
import sys
from pathlib import Path

import numpy as np
import pytest

import gmpe
from conftest import ROOT

FIELDS = gmpe.Prediction.fields


def same_bits(a: gmpe.Prediction, b: gmpe.Prediction) -> bool:
    return all(getattr(a, k).shape == getattr(b, k).shape and getattr(a, k).tobytes() == getattr(b, k).tobytes()
               for k in FIELDS)


def test_one_scenario_is_a_0d_float32_result(coeffs):
    p = gmpe.predict(coeffs, 0.2, 6.5, 10.0, 760.0, "R")
    for name in FIELDS:
        value = getattr(p, name)
        assert value.dtype == np.float32 and value.shape == ()
    assert p.shape == ()
    assert np.isfinite(p.y) and p.y > 0
    assert p.amp_total == np.float32(p.amp_lin * p.amp_nl)
    assert p.fs_pga4nl == 0
    assert set(p.as_dict()) == set(FIELDS)


@pytest.mark.parametrize("shapes, expected", [
    (((), (), (), (), ()), ()),
    (((3,), (), (), (), ()), (3,)),
    (((3, 1), (4,), (), (), ()), (3, 4)),
    (((2, 1, 1), (1, 3, 1), (1, 1, 4), (4,), (3, 1)), (2, 3, 4)),
    (((0,), (), (), (), ()), (0,)),
    (((5, 0), (1,), (), (), ()), (5, 0)),
])
def test_inputs_broadcast_the_numpy_way(coeffs, shapes, expected):
    rng = np.random.default_rng(7)
    values = [rng.choice(coeffs.periods, shapes[0]), rng.uniform(4, 8.5, shapes[1]),
              rng.uniform(0, 200, shapes[2]), rng.uniform(180, 1200, shapes[3]),
              rng.choice(np.array(["U", "S", "R"]), shapes[4])]
    p = gmpe.predict(coeffs, *values)
    assert p.shape == expected
    for name in FIELDS:
        assert getattr(p, name).shape == expected and getattr(p, name).dtype == np.float32
    # Every element is the scenario of its broadcast inputs.
    full = np.broadcast_arrays(*values)
    for index in list(np.ndindex(*expected))[:30]:
        one = gmpe.predict(coeffs, *(a[index] for a in full))
        for name in FIELDS:
            assert getattr(one, name).tobytes() == getattr(p, name)[index].tobytes()


def test_views_and_float64_give_the_same_bits_as_float32_copies(coeffs):
    rng = np.random.default_rng(3)
    per = rng.choice(coeffs.periods, (40, 30)).astype(np.float64)
    m = rng.uniform(4, 8.5, (30, 40)).T                    # transposed
    rjb = rng.uniform(0, 300, (40, 60))[:, ::2]             # strided
    v30 = np.float64(760.0)
    mech = np.array(["u", "S", "n", "R", "s"] * 6)          # one per column
    big = np.asarray(rjb, dtype=">f8")                      # another byte order
    a = gmpe.predict(coeffs, per, m, rjb, v30, mech)
    b = gmpe.predict(coeffs, *(np.ascontiguousarray(x, dtype=np.float32) for x in (per, m, rjb, v30)), mech)
    c = gmpe.predict(coeffs, per.tolist(), m, big, 760, mech.tolist())
    assert same_bits(a, b) and same_bits(a, c)


def test_inputs_that_do_not_broadcast_are_a_value_error(coeffs):
    with pytest.raises(ValueError):
        gmpe.predict(coeffs, [0.0, 0.2], 6.0, [1.0, 2.0, 3.0], 760.0, "U")


@pytest.mark.parametrize("bad", ["x", np.array([1 + 2j]), [None]])
def test_inputs_that_are_not_numbers_are_a_type_error(coeffs, bad):
    with pytest.raises(TypeError):
        gmpe.predict(coeffs, 0.0, bad, 10.0, 760.0, "U")


# Every form of each mechanism.
MECHANISM_FORMS = {
    "U": ["U", "u", "U  ", b"U", -1, np.int8(-1), np.int64(-1)],
    "S": ["S", "s", b"s", 0, np.uint8(0), np.int16(0)],
    "N": ["N", "n", 1, np.uint64(1), np.int32(1)],
    "R": ["R", "r", b"R ", 2, np.uint16(2)],
}


@pytest.mark.parametrize("letter", sorted(MECHANISM_FORMS))
def test_every_form_of_a_mechanism_gives_the_same_result(coeffs, letter):
    expected = gmpe.predict(coeffs, [0.0, 0.2, 1.0], 6.5, 30.0, 400.0, letter)
    for form in MECHANISM_FORMS[letter]:
        assert same_bits(gmpe.predict(coeffs, [0.0, 0.2, 1.0], 6.5, 30.0, 400.0, form), expected), form
        as_array = np.array([form] * 3, dtype=object if isinstance(form, str) else None)
        assert same_bits(gmpe.predict(coeffs, [0.0, 0.2, 1.0], 6.5, 30.0, 400.0, as_array), expected), form


def test_mixed_mechanisms_follow_their_elements(coeffs):
    mech = np.array(["U", "s", "N", "r"])
    p = gmpe.predict(coeffs, 0.2, 6.5, 30.0, 400.0, mech)
    for k, letter in enumerate("USNR"):
        assert p.y[k] == gmpe.predict(coeffs, 0.2, 6.5, 30.0, 400.0, letter).y
    # The standard deviation: sigt_u for U, sigt_m for the others.
    assert p.expsiglny[0] != p.expsiglny[1] and len(set(p.expsiglny[1:].tolist())) == 1
    np.testing.assert_array_equal(gmpe.predict(coeffs, 0.2, 6.5, 30.0, 400.0, [-1, 0, 1, 2]).y, p.y)
    # letters and codes mixed in one list, each element taken for itself
    for mixed in (["U", 0, "n", np.int64(2)], (-1, b"S", 1, "R "), [[np.int16(-1), "s", 1, "r"]]):
        np.testing.assert_array_equal(gmpe.predict(coeffs, 0.2, 6.5, 30.0, 400.0, mixed).y.reshape(-1), p.y)


@pytest.mark.parametrize("bad, shown", [("X", "'X'"), ("", "''"), ("UU", "'UU'"), (" U", "' U'"), ("é", "'é'"),
                                        (3, "3"), (-2, "-2"), (255, "255"), (np.array(["S", "Q"]), "'Q'"),
                                        ([0, 1, 7], "7"), (["R", 5], "5"), (["R", "2"], "'2'"),
                                        (["S", 2**70], str(2**70))])
def test_an_invalid_mechanism_is_a_value_error(coeffs, bad, shown):
    with pytest.raises(ValueError, match="mechanism") as info:
        gmpe.predict(coeffs, 0.0, 6.0, 10.0, 760.0, bad)
    assert str(info.value).startswith(f"mechanism {shown} is not valid"), str(info.value)


@pytest.mark.parametrize("bad", [1.0, True, np.array([0.5]), ["R", 2.0], ["S", None], [True, "U"]])
def test_a_mechanism_of_another_kind_is_a_type_error(coeffs, bad):
    with pytest.raises(TypeError, match="mechanism"):
        gmpe.predict(coeffs, 0.0, 6.0, 10.0, 760.0, bad)


def test_a_period_with_no_row_names_the_missing_and_the_files_periods(coeffs):
    with pytest.raises(gmpe.PeriodNotFound) as info:
        gmpe.predict(coeffs, [[0.2, 0.33], [0.21, 0.33]], 6.0, 10.0, 760.0, "S")
    err = info.value
    assert isinstance(err, KeyError)
    np.testing.assert_array_equal(err.missing, np.float32([0.21, 0.33]))
    np.testing.assert_array_equal(err.periods, coeffs.periods)
    assert "0.33" in str(err) and "0.21" in str(err) and "7.5" in str(err)


def test_a_period_must_equal_a_row_as_float32(coeffs):
    # 0.2 as a double is not the float 0.2f, but is read as it.
    assert np.float64(0.2) != np.float32(0.2)
    gmpe.predict(coeffs, np.float64(0.2), 6.0, 10.0, 760.0, "S")
    with pytest.raises(gmpe.PeriodNotFound):
        gmpe.predict(coeffs, np.nextafter(np.float32(0.2), np.float32(1)), 6.0, 10.0, 760.0, "S")


def test_normal_faulting_at_10_s_is_nan_where_the_row_marks_it_undefined(coeffs):
    p = gmpe.predict(coeffs, [10.0, 10.0, 7.5], 7.0, 20.0, 760.0, np.array([["N", "R", "N"], ["n", "s", "U"]]))
    for name in FIELDS:
        v = getattr(p, name)
        assert np.isnan(v[:, 0]).all() and not np.isnan(v[:, 1:]).any() and not np.isnan(v[1, 2])
        assert np.isnan(v[0, 0]) and np.isnan(v[1, 0])


def test_results_are_identical_for_any_number_of_threads(coeffs):
    rng = np.random.default_rng(11)
    n = 300_001
    args = (rng.choice(coeffs.periods, n), rng.uniform(4, 8.5, n).astype(np.float32), rng.uniform(0, 300, n),
            rng.choice(np.float32([180, 270, 760, 1100]), n), rng.choice([-1, 0, 2], n))
    first = gmpe.predict(coeffs, *args, threads=1)
    for threads in (2, 3, 7, 15, 64, None):
        assert same_bits(gmpe.predict(coeffs, *args, threads=threads), first), threads
    # The same scenarios one by one in another order: the kept period terms change nothing.
    order = rng.permutation(n)[:2000]
    again = gmpe.predict(coeffs, *(a[order] for a in args), threads=4)
    for name in FIELDS:
        assert getattr(again, name).tobytes() == getattr(first, name)[order].tobytes()


def _sanitized() -> bool:
    """Whether a sanitizer's runtime is loaded (its allocator is not safe
    across a fork while another thread frees)."""
    try:
        with open("/proc/self/maps") as maps:
            return any("libasan" in line or "libtsan" in line for line in maps)
    except OSError:
        return False


@pytest.mark.skipif(not hasattr(os, "fork") or _sanitized(), reason="no fork, or a sanitizer's allocator")
def test_a_forked_process_predicts_on_threads_of_its_own(coeffs):
    # The parent's threads are not in the child: the child's call makes its
    # own, and gives the parent's bits (a child left waiting is ended by the
    # alarm, and fails).
    rng = np.random.default_rng(3)
    n = 50_000
    args = (rng.choice(coeffs.periods, n), rng.uniform(4, 8.5, n), rng.uniform(0, 300, n), 760.0, "R")
    want = gmpe.predict(coeffs, *args, threads=4).y
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:  # pragma: no cover - the child
        try:
            signal.alarm(60)
            ok = gmpe.predict(coeffs, *args, threads=4).y.tobytes() == want.tobytes()
            os.write(write, b"same" if ok else b"differ")
        finally:
            os._exit(0)
    os.close(write)
    with os.fdopen(read, "rb") as r:
        said = r.read()
    _, status = os.waitpid(pid, 0)
    assert said == b"same" and os.waitstatus_to_exitcode(status) == 0


@pytest.mark.parametrize("threads", [0, -1, 2**31, 2**64])
def test_threads_out_of_range_are_a_one_line_value_error(coeffs, threads):
    with pytest.raises(ValueError, match="threads") as info:
        gmpe.predict(coeffs, 0.0, 6.0, 10.0, 760.0, "U", threads=threads)
    assert str(info.value) == f"threads must be from 1 to 2147483647, got {threads}"


def test_coeffs_must_be_coefficients():
    with pytest.raises(TypeError):
        gmpe.predict("coeffs.txt", 0.0, 6.0, 10.0, 760.0, "U")


@pytest.fixture(scope="module")
def derive():
    sys.path.insert(0, str(ROOT / "tests" / "e2e"))
    try:
        import derive as module
    finally:
        sys.path.pop(0)
    return module


def test_values_agree_with_a_separate_float32_derivation(derive, tmp_path: Path):
    """The designed coefficients of the end-to-end cases, and the example file."""
    designed = tmp_path / "designed.txt"
    designed.write_text(derive.DESIGNED_H3.text())
    example, _ = derive.example_coeffs()
    for cfile, path in ((derive.DESIGNED_H3, designed), (example, Path(derive.EXAMPLES) / "coeffs.txt")):
        c = gmpe.Coefficients(path)
        ref = cfile.reference()
        rows = cfile.parsed()
        rng = np.random.default_rng(5)
        for _ in range(200):
            row = rows[rng.integers(len(rows))]
            per = row["per"]
            m, rjb, v30 = (float(np.float32(x)) for x in (rng.uniform(4, 8.5), rng.uniform(0, 250),
                                                         rng.uniform(150, 1500)))
            mech = "USNR"[rng.integers(4)]
            if mech == "N" and per == 10:
                continue
            want = derive.predict(per, m, rjb, v30, mech, rows[cfile.find(per)], ref)
            got = gmpe.predict(c, per, m, rjb, v30, mech)
            for name, key in (("y", "y"), ("expsiglny", "sig"), ("fm", "fm"), ("fd", "fd"), ("fs", "fs"),
                              ("pga4nl", "pga4nl")):
                np.testing.assert_allclose(getattr(got, name), want[key], rtol=2e-5, atol=1e-6,
                                           err_msg=f"{name} at {(per, m, rjb, v30, mech)}")


def test_large_results_are_ordinary_arrays(coeffs):
    """Results of 2 MiB and more have memory of their own: they behave as any array."""
    rjb = np.linspace(0.0, 300.0, 1_100_003, dtype=np.float32)
    p = gmpe.predict(coeffs, 0.2, 6.5, rjb, 760.0, "S", threads=3)
    small = gmpe.predict(coeffs, 0.2, 6.5, rjb[-1000:], 760.0, "S")
    for name in FIELDS:
        big = getattr(p, name)
        assert big.shape == rjb.shape and big.flags.c_contiguous and big.flags.writeable
        assert big[-1000:].tobytes() == getattr(small, name).tobytes()
    y = p.y
    del p
    y[0] = 1.0  # still owned by the array left
    assert y[0] == 1.0 and np.isfinite(y).all()
