"""predict: broadcasting, the mechanism forms, the failures, threads."""

from __future__ import annotations

import numpy as np
import pytest

import gmpe


def test_one_scenario_is_a_0d_float32_result(coeffs):
    p = gmpe.predict(coeffs, 0.2, 6.5, 10.0, 760.0, "R")
    for name in gmpe.Prediction.fields:
        value = getattr(p, name)
        assert value.dtype == np.float32 and value.shape == ()
    assert np.isfinite(p.y) and p.y > 0
    assert p.amp_total == np.float32(p.amp_lin * p.amp_nl)
