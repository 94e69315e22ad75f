"""Hazard curves from sources and sites, against the same computation through
the Python API step by step: the ruptures, their distances, the ruptures
within reach of each site and gmpe.hazard_curves of them, site by site."""

from __future__ import annotations

import warnings

import numpy as np
import pytest

import gmpe
from gmpe import _source_hazard
from gmpe._source_hazard import hazard_curves_from_sources, uniform_hazard_spectrum_from_sources
from conftest import EXAMPLES

LEVELS = np.geomspace(0.01, 1.5, 8)


@pytest.fixture(scope="module")
def sources():
    return gmpe.read_source_model(EXAMPLES / "sources.toml")


@pytest.fixture(scope="module")
def sites():
    # a coarse grid over the sources and beyond them, on two site velocities
    grid = gmpe.Sites.grid(9.4, 12.2, 44.2, 46.3, 40.0, 760.0)
    v30 = np.where(np.arange(len(grid)) % 2 == 0, 760.0, 300.0)
    return gmpe.Sites(grid.lon, grid.lat, v30)


def site_by_site(coeffs, imt, levels, sources, sites, maximum_distance, **kw):
    """The curves (S, L): at each site, gmpe.hazard_curves of the ruptures
    whose rjb to it is at most maximum_distance."""
    r = gmpe.ruptures(sources)
    d = gmpe.rjb(r, sites)
    out = np.zeros((len(sites), len(levels)))
    for s in range(len(sites)):  # the reference, a site at a time
        near = d[:, s] <= maximum_distance
        out[s] = gmpe.hazard_curves(coeffs, imt, levels, r.magnitude[near], r.rate[near], d[near][:, [s]],
                                    sites.v30[[s]], r.mechanism[near], **kw)[0]
    return out


CASES = [
    # maximum_distance, sites_per_block, keywords
    (300.0, 1024, dict(truncation=3.0)),
    (60.0, 1024, dict(truncation=3.0, investigation_time=50.0)),
    (60.0, 5, dict(truncation=3.0, investigation_time=50.0)),
    (25.0, 3, dict()),
    (40.0, 7, dict(truncation=2.0, truncation_side="upper")),
]


@pytest.mark.parametrize("maximum_distance, per_block, kw", CASES)
def test_the_curves_are_those_of_the_ruptures_within_reach_of_each_site(coeffs, sources, sites,
                                                                         maximum_distance, per_block, kw):
    got = hazard_curves_from_sources(coeffs, "SA(0.2)", LEVELS, sources=sources, sites=sites,
                                     maximum_distance=maximum_distance, sites_per_block=per_block, **kw)
    want = site_by_site(coeffs, "SA(0.2)", LEVELS, sources, sites, maximum_distance, **kw)
    assert got.shape == (len(sites), len(LEVELS))
    assert got.tobytes() == want.tobytes()


def test_the_bytes_do_not_depend_on_the_blocks_of_sites_or_ruptures(coeffs, sources, sites, monkeypatch):
    kw = dict(sources=sources, sites=sites, maximum_distance=50.0, truncation=3.0)
    whole = hazard_curves_from_sources(coeffs, ["PGA", "SA(1)"], LEVELS, **kw)
    for pairs, per_block in [(97, 1), (97, 11), (500, 4), (500, 1024), (10**6, 3)]:
        # 97: blocks of a few ruptures, their sums merged; 500: parts of 2 sites against all the ruptures
        monkeypatch.setattr(_source_hazard, "PAIRS_PER_BLOCK", pairs)
        got = hazard_curves_from_sources(coeffs, ["PGA", "SA(1)"], LEVELS, sites_per_block=per_block, **kw)
        assert got.tobytes() == whole.tobytes(), (pairs, per_block)


def test_without_a_maximum_distance_the_curves_are_those_of_all_ruptures(coeffs, sources, sites):
    r = gmpe.ruptures(sources)
    want = gmpe.hazard_curves(coeffs, "PGA", LEVELS, r.magnitude, r.rate, gmpe.rjb(r, sites), sites.v30,
                              r.mechanism, truncation=3.0)
    got = hazard_curves_from_sources(coeffs, "PGA", LEVELS, sources=r, sites=sites, maximum_distance=None,
                                     truncation=3.0, sites_per_block=6)
    assert got.tobytes() == want.tobytes()


def test_measures_give_a_measure_axis_and_a_site_beyond_reach_has_no_hazard(coeffs, sources):
    far = gmpe.Sites([10.3, 20.0], [45.0, 45.0], 760.0)  # the second 700 km from every source
    rows = np.stack([LEVELS, LEVELS * 2])
    got = hazard_curves_from_sources(coeffs, ["PGA", "SA(0.2)"], rows, sources=sources, sites=far)
    assert got.shape == (2, 2, len(LEVELS))
    for i, (imt, row) in enumerate(zip(["PGA", "SA(0.2)"], rows)):
        want = site_by_site(coeffs, imt, row, sources, far, 300.0)
        assert got[:, i].tobytes() == want.tobytes()
    assert (got[1] == 0).all() and (got[0] > 0).all()


def test_branches_give_the_weighted_mean_and_quantiles(coeffs, sources, sites):
    other = gmpe.Coefficients(EXAMPLES / "coeffs.txt")
    b = gmpe.Branches([(coeffs, 0.7), (other, 0.3)])
    kw = dict(sources=sources, sites=sites, maximum_distance=60.0, truncation=3.0, investigation_time=50.0)
    one = site_by_site(coeffs, "PGA", LEVELS, sources, sites, 60.0, truncation=3.0, investigation_time=50.0)
    mean = hazard_curves_from_sources(b, "PGA", LEVELS, **kw)
    assert mean.tobytes() == (0.7 * one + 0.3 * one).tobytes()
    q = hazard_curves_from_sources(b, "PGA", LEVELS, quantiles=[0.5, 0.9], **kw)
    assert q.shape == (2, len(sites), len(LEVELS))
    assert q.tobytes() == np.stack([one, one]).tobytes()


def test_the_spectrum_is_the_map_of_the_curves(coeffs, sources, sites):
    imts = ["PGA", "SA(0.2)", "SA(1)"]
    with pytest.warns(gmpe.NotReachedWarning):  # far sites below 0.1 in 50 years at the lowest level
        frame = uniform_hazard_spectrum_from_sources(coeffs, imts, LEVELS, [0.1, 0.02], sources=sources,
                                                     sites=sites, maximum_distance=80.0, truncation=3.0,
                                                     investigation_time=50.0)
    curves = np.stack([site_by_site(coeffs, imt, LEVELS, sources, sites, 80.0, truncation=3.0,
                                    investigation_time=50.0) for imt in imts], axis=1)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", gmpe.NotReachedWarning)
        maps = gmpe.hazard_maps(curves, LEVELS, [0.1, 0.02])                # (S, IMT, P)
    assert list(frame.columns) == ["site", "imt", "period", "poe", "level"]
    np.testing.assert_array_equal(frame["level"].to_numpy(), maps.reshape(-1))
    assert list(frame["imt"][:3]) == ["PGA", "PGA", "SA(0.2)"]


def test_blocks_of_sites_as_tasks_on_a_cluster_give_the_same_bytes(coeffs, sources, sites):
    distributed = pytest.importorskip("distributed")
    kw = dict(sources=sources, sites=sites, maximum_distance=60.0, truncation=3.0, sites_per_block=9)
    want = hazard_curves_from_sources(coeffs, ["PGA", "SA(1)"], LEVELS, **kw)
    seen = []
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        got = hazard_curves_from_sources(coeffs, ["PGA", "SA(1)"], LEVELS, client=client,
                                         progress=lambda done, total: seen.append((done, total)), **kw)
    assert got.tobytes() == want.tobytes()
    n_blocks = -(-len(sites) // 9)
    assert seen == [(k, n_blocks) for k in range(1, n_blocks + 1)]


@pytest.mark.parametrize("kw, error, text", [
    (dict(maximum_distance=0.0), ValueError, "maximum_distance"),
    (dict(maximum_distance=float("nan")), ValueError, "maximum_distance"),
    (dict(sites_per_block=0), ValueError, "sites_per_block"),
    (dict(sites=np.zeros((3, 2))), TypeError, "sites"),
    (dict(sources=3.0), TypeError, "sources"),
    (dict(imt="SA(7.77)"), gmpe.PeriodNotFound, ""),
    (dict(levels=[0.1, -1.0]), ValueError, "level"),
])
def test_refusals(coeffs, sources, sites, kw, error, text):
    args = dict(imt="PGA", levels=LEVELS, sources=sources, sites=sites)
    args.update(kw)
    imt, levels = args.pop("imt"), args.pop("levels")
    with pytest.raises(error, match=text):
        hazard_curves_from_sources(coeffs, imt, levels, **args)


def test_the_keywords_in_place_of_the_ruptures(coeffs, sources, sites):
    from gmpe._source_hazard import from_sources

    kw = dict(sources=sources, sites=sites, maximum_distance=60.0, truncation=3.0)
    want = hazard_curves_from_sources(coeffs, "PGA", LEVELS, **kw)
    got = from_sources("hazard_curves", (None,) * 5, coeffs, "PGA", LEVELS, **kw)
    assert got.tobytes() == want.tobytes()
    frame = from_sources("uniform_hazard_spectrum", (None,) * 5, coeffs, ["PGA"], LEVELS, 1e-3, **kw)
    assert list(frame.columns) == ["site", "imt", "period", "poe", "level"]
    with pytest.raises(TypeError, match="not both"):
        from_sources("hazard_curves", (6.0, None, None, None, None), coeffs, "PGA", LEVELS, **kw)
    with pytest.raises(TypeError, match="sites is missing"):
        from_sources("hazard_curves", (None,) * 5, coeffs, "PGA", LEVELS, sources=sources)


def test_hazard_curves_and_spectra_take_sources_and_sites(coeffs, sources, sites):
    kw = dict(sources=sources, sites=sites, maximum_distance=60.0, truncation=3.0)
    want = hazard_curves_from_sources(coeffs, "PGA", LEVELS, **kw)
    assert gmpe.hazard_curves(coeffs, "PGA", LEVELS, **kw).tobytes() == want.tobytes()
    frame = gmpe.uniform_hazard_spectrum(coeffs, ["PGA", "SA(0.2)"], LEVELS, 1e-3, **kw)
    want_frame = gmpe.uniform_hazard_spectrum_from_sources(coeffs, ["PGA", "SA(0.2)"], LEVELS, 1e-3, **kw)
    assert frame.equals(want_frame)
    with pytest.raises(TypeError, match="not both"):
        gmpe.hazard_curves(coeffs, "PGA", LEVELS, np.full(3, 6.0), **kw)
    with pytest.raises(TypeError, match="sites is missing"):
        gmpe.uniform_hazard_spectrum(coeffs, ["PGA"], LEVELS, 1e-3, sources=sources)
