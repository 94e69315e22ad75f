"""The README's tour as printed: its shell blocks in a new directory (the programs
of this build for ../build/default/, the examples for examples/), then its Python
blocks in one interpreter there."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import ROOT
from result_files import EXAMPLES


def tour_blocks() -> list[tuple[str, str]]:
    text = (ROOT / "README.md").read_text()
    start = text.index("### A short tour")
    end = text.index("\n## ", start)
    return re.findall(r"^```(sh|python)\n(.*?)^```$", text[start:end], flags=re.S | re.M)


def test_the_tour_runs_as_printed(tmp_path: Path):
    casetab = os.environ.get("GMPE_CASETAB")
    if not casetab:
        pytest.skip("GMPE_CASETAB does not name the built casetab program")
    bindir = Path(casetab).resolve().parent
    blocks = tour_blocks()
    kinds = [kind for kind, _ in blocks]
    assert kinds[0] == "sh" and "python" in kinds
    env = {**os.environ, "MPLBACKEND": "Agg"}
    env.pop("PYTHONPATH", None)  # the tour sets it
    package = Path(__import__("gmpe").__file__).resolve().parents[1]
    for kind, code in blocks:
        if kind != "sh":
            continue
        # this build's programs, package and examples in place of the source tree's
        code = (code.replace("cp examples/", f"cp {EXAMPLES}/")
                    .replace("../build/default/python", str(package))
                    .replace("$PWD/", "")
                    .replace("../build/default/", f"{bindir}/")
                    .replace("/usr/bin/python3", sys.executable))
        if code.startswith("mkdir tour"):
            setup = code + "\necho \"PYTHONPATH=$PYTHONPATH\"\n"
            done = subprocess.run(["bash", "-euc", setup], cwd=tmp_path, capture_output=True, text=True,
                                  input="", env=env, timeout=300)
            assert done.returncode == 0, done.stdout + done.stderr
            env["PYTHONPATH"] = done.stdout.strip().splitlines()[-1].split("=", 1)[1]
        else:
            done = subprocess.run(["bash", "-euc", code], cwd=tmp_path / "tour", capture_output=True,
                                  text=True, env=env, timeout=300)
            assert done.returncode == 0, done.stdout + done.stderr
    session = "\n".join(code for kind, code in blocks if kind == "python")
    # As typed at the prompt: __main__ has no file, which the cluster's worker
    # processes would otherwise run again.
    run = "import sys; exec(compile(sys.stdin.read(), '<tour>', 'exec'))"
    done = subprocess.run([sys.executable, "-c", run], cwd=tmp_path / "tour", input=session,
                          capture_output=True, text=True, env=env, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    for picture in ("spectrum.png", "trellis.png", "hazard.png", "spectrum-cli.png", "att.svg",
                    "trellis-cli.png", "distsweep.t0.200.png", "job-out/map-PGA-0.1.png", "uhs.png",
                    "hazard-maps.png", "disagg.png"):
        assert (tmp_path / "tour" / picture).stat().st_size > 5_000, picture
