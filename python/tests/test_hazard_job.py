"""python3 -m gmpe.hazard: the example job's files against the same computation
through the Python API step by step, the output folder, and bad job files."""

from __future__ import annotations

import io
import os
import subprocess
import sys
import warnings
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import gmpe
from gmpe import hazard as job_cli
from conftest import EXAMPLES


def env() -> dict:
    package = str(Path(gmpe.__file__).resolve().parents[1])
    return {**os.environ, "MPLBACKEND": "Agg",
            "PYTHONPATH": os.pathsep.join([package] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep)
                                                       if p])}


def run(*args: str, cwd: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "gmpe.hazard", *args], cwd=cwd, capture_output=True, text=True,
                          env=env(), timeout=300)


@pytest.fixture(scope="module")
def example_run(tmp_path_factory):
    where = tmp_path_factory.mktemp("job")
    done = run(str(EXAMPLES / "job.toml"), "-o", "out", cwd=where)
    assert done.returncode == 0, done.stderr
    return where, done


def step_by_step():
    """The example job through the API: the grid, the ruptures, their
    distances, at each site gmpe.hazard_curves of the ruptures within 200 km,
    the maps of the curves."""
    c = gmpe.Coefficients(EXAMPLES / "coeffs.txt")
    sites = gmpe.Sites.grid(9.6, 11.8, 44.4, 46.0, 15.0, 760.0)
    r = gmpe.ruptures(gmpe.read_source_model(EXAMPLES / "sources.toml"))
    d = gmpe.rjb(r, sites)
    levels = np.geomspace(0.005, 2.0, 20)
    imts = ["PGA", "SA(0.2)", "SA(1)"]
    curves = np.zeros((len(sites), len(imts), len(levels)))
    for s in range(len(sites)):  # the reference, a site at a time
        near = d[:, s] <= 200.0
        for i, imt in enumerate(imts):
            curves[s, i] = gmpe.hazard_curves(c, imt, levels, r.magnitude[near], r.rate[near], d[near][:, [s]],
                                              sites.v30[[s]], r.mechanism[near], truncation=3.0,
                                              investigation_time=50.0)[0]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", gmpe.NotReachedWarning)
        maps = gmpe.hazard_maps(curves, levels, [0.1, 0.02])
    return sites, levels, imts, curves, maps


def read(path: Path) -> tuple[str, pd.DataFrame]:
    text = path.read_text()
    header, _, rest = text.partition("\n")
    return header, pd.read_csv(io.StringIO(rest), keep_default_na=False, na_values=["nan"],
                               float_precision="round_trip")


def test_the_job_writes_the_curves_maps_and_spectra_of_the_api(example_run):
    where, done = example_run
    sites, levels, imts, curves, maps = step_by_step()
    out = where / "out"
    names = sorted(p.name for p in out.iterdir())
    pictures = [f"map-{i}-{p}.png" for i in ("PGA", "SA0.2", "SA1") for p in ("0.1", "0.02")]
    pictures += ["curves-PGA.png", "curves-SA0.2.png", "curves-SA1.png", "uhs.png"]
    assert names == sorted(["curves.csv", "maps.csv", "uhs.csv", *pictures])
    assert done.stdout.splitlines()[1:] == [f"out/{n}" for n in ["curves.csv", "maps.csv", "uhs.csv", *pictures]]
    for name in pictures:
        assert (out / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", name
    header, frame = read(out / "curves.csv")
    assert header.startswith(f"# gmpe {gmpe.__version__} hazard job {EXAMPLES / 'job.toml'}: ")
    assert list(frame.columns[:5]) == ["site", "lon", "lat", "v30", "imt"]
    assert list(frame.columns[5:]) == [f"poe-{lv!r}" for lv in levels.tolist()]
    assert frame["imt"].tolist() == imts * len(sites)
    np.testing.assert_array_equal(frame["lon"].to_numpy(), np.repeat(sites.lon, 3))
    np.testing.assert_array_equal(frame["lat"].to_numpy(), np.repeat(sites.lat, 3))
    assert frame.iloc[:, 5:].to_numpy().tobytes() == curves.reshape(-1, len(levels)).tobytes()
    header, frame = read(out / "maps.csv")
    assert header.startswith(f"# gmpe {gmpe.__version__} hazard job ")
    assert list(frame.columns[4:]) == [f"{i}-{p}" for i in imts for p in ("0.1", "0.02")]
    np.testing.assert_array_equal(frame.iloc[:, 4:].to_numpy(), maps.reshape(len(sites), -1))
    header, frame = read(out / "uhs.csv")
    assert list(frame.columns) == ["site", "imt", "period", "poe", "level"]
    np.testing.assert_array_equal(frame["level"].to_numpy(), maps.reshape(-1))
    np.testing.assert_array_equal(frame["period"].to_numpy()[:6], [0.0, 0.0, 0.2, 0.2, 1.0, 1.0])


def test_an_existing_folder_is_kept_without_force(example_run):
    where, _ = example_run
    before = {p.name: p.stat().st_mtime_ns for p in (where / "out").iterdir()}
    done = run(str(EXAMPLES / "job.toml"), "-o", "out", cwd=where)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.count("\n") == 1 and "out" in done.stderr and "--force" in done.stderr
    assert {p.name: p.stat().st_mtime_ns for p in (where / "out").iterdir()} == before


def test_force_writes_into_it_the_same_bytes(tmp_path):
    job = write_job(tmp_path, {})
    assert job_cli.main([str(job), "-o", str(tmp_path / "out")]) == 0
    first = (tmp_path / "out" / "curves.csv").read_bytes()
    (tmp_path / "out" / "curves.csv").write_text("old")
    assert job_cli.main([str(job), "-o", str(tmp_path / "out")]) == 2
    assert (tmp_path / "out" / "curves.csv").read_text() == "old"
    assert job_cli.main([str(job), "-o", str(tmp_path / "out"), "--force"]) == 0
    assert (tmp_path / "out" / "curves.csv").read_bytes() == first


def test_workers_on_a_local_cluster_give_the_same_bytes(tmp_path, monkeypatch):
    monkeypatch.setenv("PYTHONPATH", env()["PYTHONPATH"])  # the workers import gmpe from where this process does
    monkeypatch.setattr(job_cli, "SITES_PER_BLOCK", 2)     # a few blocks of sites, a task each
    job = write_job(tmp_path, {})
    assert job_cli.main([str(job), "-o", str(tmp_path / "alone")]) == 0
    assert job_cli.main([str(job), "-o", str(tmp_path / "cluster"), "--workers", "2"]) == 0
    for name in ("curves.csv", "maps.csv", "uhs.csv"):
        assert (tmp_path / "alone" / name).read_bytes() == (tmp_path / "cluster" / name).read_bytes(), name


def test_help_names_the_keys_the_outputs_and_the_statuses():
    done = subprocess.run([sys.executable, "-m", "gmpe.hazard", "--help"], capture_output=True, text=True,
                          env=env(), timeout=60)
    assert done.returncode == 0
    for word in ("--force", "--dask ADDRESS", "--workers N", "source_model", "branches", "maximum_distance",
                 "curves.csv", "maps.csv", "uhs.csv", "exit status", "investigation_time", "truncation",
                 "[disaggregation]", "mag_bins", "disagg.csv"):
        assert word in done.stdout, word


GOOD = {
    "coefficients": '"coeffs.txt"',
    "source_model": '"sources.toml"',
    "imts": '["PGA"]',
    "levels": "[0.01, 0.1, 1.0]",
    "poes": "[0.1]",
    "investigation_time": "50.0",
    "sites": "{ grid = { west = 10.0, east = 10.4, south = 45.0, north = 45.2, spacing_km = 20.0, v30 = 760.0 } }",
}

BAD_SOURCES = '[[source]]\nkind = "line"\nmfd = { kind = "incremental", m_min = 5.0, bin_width = 0.5, rates = [0.01] }\n'

BAD = [
    # changes to the good job (None drops the key), what the one line names
    (dict(source_model=None), ['job.toml', '"source_model"']),
    (dict(coefficients=None), ['job.toml', '"coefficients"']),
    (dict(imts='"PGA"'), ['job.toml', 'key "imts"', "found a string"]),
    (dict(levels='"many"'), ['job.toml', 'key "levels"']),
    (dict(poes="[1.5]"), ['job.toml', 'key "poes"']),
    (dict(truncation='"3"'), ['job.toml', 'key "truncation"', "found a string"]),
    (dict(sites='{ grid = { west = "10" } }'), ['job.toml', 'key "sites.grid.west"', "found a string"]),
    (dict(sites="{ file = 3 }"), ['job.toml', 'key "sites.file"']),
    (dict(sites='{ file = "none.csv" }'), ['job.toml', 'key "sites.file"', "none.csv"]),
    (dict(imts='["SA(7.77)"]'), ['job.toml', 'key "imts"']),
    (dict(extra="1"), ['job.toml', 'unknown key "extra"']),
    (dict(source_model='"bad.toml"'), ['job.toml', 'key "source_model"', "bad.toml", 'kind "line" is unknown']),
    (dict(coefficients='"nothing.txt"'), ['job.toml', 'key "coefficients"', "nothing.txt"]),
    (dict(branches='[{ coefficients = "coeffs.txt", weight = 0.5 }]', coefficients=None),
     ['job.toml', 'key "branches"', "sum"]),
    (dict(plot_sites="[99]"), ['job.toml', 'key "plot_sites"']),
]


def write_job(where: Path, changes: dict) -> Path:
    for name in ("coeffs.txt", "sources.toml"):
        (where / name).write_bytes((EXAMPLES / name).read_bytes())
    (where / "bad.toml").write_text(BAD_SOURCES)
    keys = {**GOOD, **changes}
    lines = [f"{k} = {v}" for k, v in keys.items() if v is not None]
    path = where / "job.toml"
    path.write_text("\n".join(lines) + "\n")
    return path


def test_a_good_small_job_runs(tmp_path, capsys):
    job = write_job(tmp_path, {})
    assert job_cli.main([str(job), "-o", str(tmp_path / "out")]) == 0
    assert (tmp_path / "out" / "maps.csv").is_file()


@pytest.mark.parametrize("changes, named", BAD)
def test_a_bad_job_file_is_one_line_with_status_2_and_nothing_written(tmp_path, capsys, changes, named):
    job = write_job(tmp_path, changes)
    assert job_cli.main([str(job), "-o", str(tmp_path / "out")]) == 2
    err = capsys.readouterr()
    assert err.out == "" and err.err.count("\n") == 1, err.err
    for text in named:
        assert text in err.err, (text, err.err)
    assert not (tmp_path / "out").exists()


def test_a_bad_job_file_from_the_command_line(tmp_path):
    job = write_job(tmp_path, dict(source_model='"bad.toml"'))
    done = run(str(job), cwd=tmp_path)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(f"input error: {job}: key \"source_model\": ") and done.stderr.count("\n") == 1
    assert not (tmp_path / "job-hazard").exists()


def test_a_scheduler_address_runs_the_blocks_there(tmp_path, monkeypatch):
    distributed = pytest.importorskip("distributed")
    monkeypatch.setattr(job_cli, "SITES_PER_BLOCK", 2)
    job = write_job(tmp_path, {})
    assert job_cli.main([str(job), "-o", str(tmp_path / "alone")]) == 0
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False, dashboard_address=None,
                                  silence_logs=40) as cluster:
        assert job_cli.main([str(job), "-o", str(tmp_path / "there"), "--dask", cluster.scheduler_address]) == 0
    for name in ("curves.csv", "maps.csv", "uhs.csv"):
        assert (tmp_path / "alone" / name).read_bytes() == (tmp_path / "there" / name).read_bytes(), name


class Stream(io.StringIO):
    def __init__(self, tty: bool) -> None:
        super().__init__()
        self.tty = tty

    def isatty(self) -> bool:
        return self.tty


@pytest.mark.parametrize("tty, total, want", [
    (True, 4, f"\r{job_cli.PROG}: [" + "#" * 15 + "." * 15 + "] 2/4 blocks of sites"
              f"\r{job_cli.PROG}: [" + "#" * 30 + "] 4/4 blocks of sites\n"),
    (False, 4, ""),   # not a terminal: nothing
    (True, 1, ""),    # one block: nothing to follow
])
def test_the_progress_bar_is_drawn_on_a_terminal_only(tty, total, want):
    stream = Stream(tty)
    bar = job_cli._Progress(stream)
    for done in (2, 4) if total == 4 else (1,):
        bar(done, total)
    assert stream.getvalue() == want


def test_workers_must_be_above_0(capsys):
    assert job_cli.main([str(EXAMPLES / "job.toml"), "--workers", "0"]) == 2
    err = capsys.readouterr().err
    assert err.count("\n") == 1 and "--workers" in err


DISAGG = "{ mag_bins = [4.5, 5.5, 6.5, 7.5], dist_bins = [0, 50, 100, 300], eps_bins = [-3, -1, 0, 1, 3] }"


def test_a_disaggregation_table_writes_the_bins_of_the_api(tmp_path):
    job = write_job(tmp_path, dict(imts='["PGA", "SA(1)"]', poes="[0.1, 0.02]", truncation="3.0",
                                   maximum_distance="50.0", disaggregation=DISAGG))
    out = tmp_path / "out"
    assert job_cli.main([str(job), "-o", str(out)]) == 0
    # the reference: at each site, the ruptures within 50 km through the API
    sites = gmpe.Sites.grid(10.0, 10.4, 45.0, 45.2, 20.0, 760.0)
    c = gmpe.Coefficients(EXAMPLES / "coeffs.txt")
    r = gmpe.ruptures(gmpe.read_source_model(EXAMPLES / "sources.toml"))
    d = gmpe.rjb(r, sites)
    assert 1 < len(sites) <= 10 and (d > 50.0).any() and (d <= 50.0).any(axis=0).all()
    header, frame = read(out / "disagg.csv")
    assert header.startswith(f"# gmpe {gmpe.__version__} hazard job {job}; ")
    assert list(frame.columns) == ["site", "lon", "lat", "v30", "imt", "poe", "level", "magnitude", "distance",
                                   "epsilon", "rate", "probability", "contribution"]
    n_bins = 3 * 3 * 4
    assert len(frame) == len(sites) * 2 * 2 * n_bins
    row = 0
    for s in range(len(sites)):
        near = d[:, s] <= 50.0
        for imt in ("PGA", "SA(1)"):
            for poe in (0.1, 0.02):
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", gmpe.NotReachedWarning)
                    want = gmpe.disaggregation(c, imt, r.magnitude[near], r.rate[near], d[near][:, [s]],
                                               sites.v30[[s]], r.mechanism[near], poe=poe, truncation=3.0,
                                               investigation_time=50.0, mag_bins=[4.5, 5.5, 6.5, 7.5],
                                               dist_bins=[0, 50, 100, 300], eps_bins=[-3, -1, 0, 1, 3])
                got = frame.iloc[row:row + n_bins]
                row += n_bins
                assert (got["site"] == s).all() and (got["imt"] == imt).all() and (got["poe"] == poe).all()
                assert (got["lon"] == sites.lon[s]).all() and (got["lat"] == sites.lat[s]).all()
                assert got["rate"].to_numpy().tobytes() == want.rates.reshape(-1).tobytes()
                assert got["probability"].to_numpy().tobytes() == want.probabilities.reshape(-1).tobytes()
                np.testing.assert_array_equal(got["level"].to_numpy(), np.repeat(want.level, n_bins))
                np.testing.assert_array_equal(got["magnitude"].to_numpy(),
                                              np.repeat([5.0, 6.0, 7.0], 3 * 4))
                assert np.isfinite(want.level).all() and want.rates.sum() > 0
                name = f"disagg-{s}-{imt.replace('(', '').replace(')', '')}-{poe!r}.png"
                assert (out / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", name


def test_a_disaggregation_of_chosen_sites(tmp_path):
    table = DISAGG.replace(" }", ", sites = [1] }")
    job = write_job(tmp_path, dict(disaggregation=table))
    assert job_cli.main([str(job), "-o", str(tmp_path / "out")]) == 0
    _, frame = read(tmp_path / "out" / "disagg.csv")
    assert set(frame["site"]) == {1}
    assert sorted(p.name for p in (tmp_path / "out").glob("disagg-*.png")) == ["disagg-1-PGA-0.1.png"]


@pytest.mark.parametrize("table, named", [
    ("{ mag_bins = [4.5, 7.5], dist_bins = [0, 300], eps_bins = [-3, 3], depth_bins = [0, 10] }",
     ['key "disaggregation"', 'unknown key "depth_bins"']),
    ("{ mag_bins = [4.5, 7.5], dist_bins = [0, 300] }", ['missing key "disaggregation.eps_bins"']),
    ("{ mag_bins = [7.5, 4.5], dist_bins = [0, 300], eps_bins = [-3, 3] }", ['key "disaggregation.mag_bins"']),
    ("{ mag_bins = [4.5, 7.5], dist_bins = [0, 300], eps_bins = 3 }", ['key "disaggregation.eps_bins"']),
    ("{ mag_bins = [5.5, 7.5], dist_bins = [0, 300], eps_bins = [-3, 3] }", ['key "disaggregation.mag_bins"']),
    ("{ mag_bins = [4.5, 7.5], dist_bins = [0, 10], eps_bins = [-3, 3] }", ['key "disaggregation.dist_bins"']),
    ("{ mag_bins = [4.5, 7.5], dist_bins = [0, 300], eps_bins = [-3, 3], sites = [99] }",
     ['key "disaggregation.sites"']),
    ('"all"', ['key "disaggregation"', "found a string"]),
])
def test_a_bad_disaggregation_key_is_refused(tmp_path, capsys, table, named):
    job = write_job(tmp_path, dict(disaggregation=table))
    assert job_cli.main([str(job), "-o", str(tmp_path / "out")]) == 2
    err = capsys.readouterr()
    assert err.out == "" and err.err.count("\n") == 1, err.err
    for text in ["job.toml", *named]:
        assert text in err.err, (text, err.err)
    assert not (tmp_path / "out").exists()


def test_a_disaggregation_of_many_sites_must_name_them(tmp_path, capsys):
    grid = "{ grid = { west = 10.0, east = 11.0, south = 45.0, north = 45.5, spacing_km = 15.0, v30 = 760.0 } }"
    job = write_job(tmp_path, dict(sites=grid, disaggregation=DISAGG))
    assert job_cli.main([str(job), "-o", str(tmp_path / "out")]) == 2
    err = capsys.readouterr().err
    assert err.count("\n") == 1 and 'key "disaggregation.sites"' in err and "job.toml" in err, err
    assert not (tmp_path / "out").exists()
