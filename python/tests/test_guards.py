"""The guards of the package: the messages of periods without a row and of
arguments of mismatched lengths, the refusal of values no hazard sum can take,
and the warning for values outside the plausible ranges."""

from __future__ import annotations

import pickle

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
