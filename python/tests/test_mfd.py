"""gmpe.TruncatedGR and gmpe.IncrementalMFD: the bins against the cumulative
Gutenberg-Richter law worked apart, the rounding to the bin grid, the checks."""

from __future__ import annotations

import numpy as np
import pytest

import gmpe


def test_truncated_gr_by_hand():
    # N(m) = 10^(4 - m): bins [5, 5.5) and [5.5, 6) have N(5) - N(5.5) = 0.1 - 10^-1.5
    # and N(5.5) - N(6) = 10^-1.5 - 0.01.
    g = gmpe.TruncatedGR(a=4.0, b=1.0, m_min=5.0, m_max=6.0, bin_width=0.5)
    np.testing.assert_allclose(g.magnitudes, [5.25, 5.75], rtol=0, atol=1e-12)
    np.testing.assert_allclose(g.rates, [0.1 - 0.031622776601683794, 0.031622776601683794 - 0.01], rtol=1e-13)
    assert len(g) == 2 and not g.rates.flags.writeable and not g.magnitudes.flags.writeable


@pytest.mark.parametrize("a, b, m_min, m_max, width, lo, hi", [
    (4.0, 1.0, 5.0, 6.0, 0.5, 5.0, 6.0),
    (3.5, 0.9, 5.02, 6.98, 0.1, 5.0, 7.0),     # each to the nearest multiple of 0.1
    (4.0, 1.2, 4.26, 7.0, 0.5, 4.5, 7.0),      # 4.26 / 0.5 = 8.52 rounds to 9
    (4.0, 1.2, 4.25, 6.75, 0.5, 4.0, 7.0),     # 8.5 and 13.5: halves to even, 8 and 14
    (5.1, 0.75, 4.0, 8.5, 0.25, 4.0, 8.5),
    (2.0, 1.5, 6.04, 6.16, 0.1, 6.0, 6.2),
])
def test_truncated_gr_adds_up_to_the_cumulative_rate(a, b, m_min, m_max, width, lo, hi):
    g = gmpe.TruncatedGR(a=a, b=b, m_min=m_min, m_max=m_max, bin_width=width)
    n = round((hi - lo) / width)
    centres = lo + width * (np.arange(n) + 0.5)
    np.testing.assert_allclose(g.magnitudes, centres, rtol=0, atol=1e-9)
    # every bin the difference of N at its edges, the whole the rate between lo and hi
    each = 10.0 ** (a - b * (centres - width / 2)) - 10.0 ** (a - b * (centres + width / 2))
    np.testing.assert_allclose(g.rates, each, rtol=1e-12)
    assert g.rates.sum() == pytest.approx(10.0 ** (a - b * lo) - 10.0 ** (a - b * hi), rel=1e-12)


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(b=0.0), ValueError, "b must be above 0"),
    (dict(b=-1.0), ValueError, "b must be above 0"),
    (dict(m_max=5.0), ValueError, "m_max must be above m_min"),
    (dict(m_max=4.0), ValueError, "m_max must be above m_min"),
    (dict(bin_width=0.0), ValueError, "bin_width must be above 0"),
    (dict(a=float("nan")), ValueError, "a must be finite"),
    (dict(m_max=float("inf")), ValueError, "m_max must be finite"),
    (dict(m_min=5.01, m_max=5.04), ValueError, "round to the same multiple"),
    (dict(a=True), TypeError, "a must be a number"),
    (dict(b="1"), TypeError, "b must be a number"),
])
def test_truncated_gr_checks(kwargs, error, message):
    args = dict(a=4.0, b=1.0, m_min=5.0, m_max=6.0, bin_width=0.1) | kwargs
    with pytest.raises(error, match=message):
        gmpe.TruncatedGR(**args)


def test_keyword_arguments_only():
    with pytest.raises(TypeError):
        gmpe.TruncatedGR(4.0, 1.0, 5.0, 6.0, 0.1)
    with pytest.raises(TypeError):
        gmpe.IncrementalMFD(5.0, 0.1, [1.0])


def test_incremental():
    d = gmpe.IncrementalMFD(m_min=5.05, bin_width=0.1, rates=[1e-2, 5e-3, 0.0, 1e-3])
    np.testing.assert_allclose(d.magnitudes, [5.05, 5.15, 5.25, 5.35], rtol=0, atol=1e-12)
    np.testing.assert_array_equal(d.rates, [1e-2, 5e-3, 0.0, 1e-3])


@pytest.mark.parametrize("kwargs, message", [
    (dict(rates=[1e-3, -1e-4, -1.0]), r"rates\[1\] = -0.0001 is not a finite number at least 0 \(2 of 3"),
    (dict(rates=[1e-3, float("nan")]), r"rates\[1\] = nan"),
    (dict(rates=[]), "at least one rate"),
    (dict(rates=[[1e-3]]), "1-d array"),
    (dict(bin_width=-0.1), "bin_width must be above 0"),
])
def test_incremental_checks(kwargs, message):
    args = dict(m_min=5.0, bin_width=0.1, rates=[1e-3]) | kwargs
    with pytest.raises(ValueError, match=message):
        gmpe.IncrementalMFD(**args)


def test_they_pickle():
    import pickle

    for d in (gmpe.TruncatedGR(a=4.0, b=1.0, m_min=5.0, m_max=6.0, bin_width=0.5),
              gmpe.IncrementalMFD(m_min=5.0, bin_width=0.5, rates=[1.0, 2.0])):
        e = pickle.loads(pickle.dumps(d))
        assert type(e) is type(d)
        np.testing.assert_array_equal(e.rates, d.rates)
        np.testing.assert_array_equal(e.magnitudes, d.magnitudes)
