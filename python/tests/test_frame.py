"""Prediction.to_frame: one row per element, the inputs as the model took them,
the unit of each element."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

import gmpe

LEADING = ["imt", "period_s", "magnitude", "rjb_km", "v30_m_s", "mechanism", "y", "unit",
           "ln_y", "sigma", "tau", "phi"]


def test_frame_of_a_broadcast_prediction(coeffs):
    period = np.array([["PGV"], ["PGA"], ["SA(0.2)"]])
    rjb = np.array([1.5, 30.0])
    p = gmpe.predict(coeffs, period, 6.25, rjb, 760.0, [["U", "s"]])
    frame = p.to_frame()
    assert isinstance(frame, pd.DataFrame) and len(frame) == 6
    assert list(frame.columns[:len(LEADING)]) == LEADING
    assert set(frame.columns) == set(LEADING) | set(gmpe.Prediction.fields)
    # C order of the broadcast shape (3, 2)
    assert list(frame["imt"]) == ["PGV", "PGV", "PGA", "PGA", "SA(0.2)", "SA(0.2)"]
    assert list(frame["unit"]) == ["cm/s", "cm/s", "g", "g", "g", "g"]
    assert list(frame["mechanism"]) == ["U", "S"] * 3
    np.testing.assert_array_equal(frame["period_s"], np.float32([-1, -1, 0, 0, 0.2, 0.2]))
    np.testing.assert_array_equal(frame["rjb_km"], np.float32([1.5, 30.0] * 3))
    assert (frame["magnitude"] == np.float32(6.25)).all() and (frame["v30_m_s"] == 760).all()
    for name in p.fields:
        assert frame[name].dtype == np.float32
        assert frame[name].to_numpy().tobytes() == getattr(p, name).tobytes(), name


def test_frame_holds_what_was_asked_for(coeffs):
    p = gmpe.predict(coeffs, [0.0, 1.0], 7.0, 10.0, 400.0, 2, outputs=("sigma", "y"))
    frame = p.to_frame()
    assert list(frame.columns) == ["imt", "period_s", "magnitude", "rjb_km", "v30_m_s", "mechanism",
                                   "y", "unit", "sigma"]
    assert list(frame["mechanism"]) == ["R", "R"]


@pytest.mark.parametrize("mechanism, letters", [([-1, 0, 1, 2], "USNR"), (["u", "S ", "n", "R"], "USNR"),
                                                (["U", 0, "n", 2], "USNR")])
def test_frame_gives_mechanisms_as_letters(coeffs, mechanism, letters):
    frame = gmpe.predict(coeffs, 0.2, 6.0, 10.0, 760.0, mechanism).to_frame()
    assert list(frame["mechanism"]) == list(letters)


def test_frame_of_a_scalar_prediction(coeffs):
    frame = gmpe.predict(coeffs, "pgv", 6.0, 10.0, 760.0, "N").to_frame()
    assert len(frame) == 1 and frame["imt"][0] == "PGV" and frame["unit"][0] == "cm/s"


@pytest.mark.parametrize("period, mechanism", [(0.2, []), (0.2, np.array([], dtype="S1")),
                                               (np.zeros((0, 2)), "S"), ([], [])])
def test_frame_of_no_scenario_is_empty(coeffs, period, mechanism):
    p = gmpe.predict(coeffs, period, 6.0, 10.0, 760.0, mechanism, outputs=("y", "sigma"))
    frame = p.to_frame()
    assert len(frame) == 0 and p.y.size == 0
    assert list(frame.columns) == ["imt", "period_s", "magnitude", "rjb_km", "v30_m_s", "mechanism", "y",
                                   "unit", "sigma"]
    assert list(frame["mechanism"].cat.categories) == list("USNR")
