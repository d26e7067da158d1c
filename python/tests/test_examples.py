"""The examples run as users run them, on the virtual card with its controller."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import SOURCE_DIR

EXAMPLES = SOURCE_DIR / "examples" / "python"


def run(args: list, cwd: Path) -> subprocess.CompletedProcess:
    # The examples run on cards with their controller, as users' programs do.
    env = dict(os.environ, KYNVARLEX_SIM="1", MPLBACKEND="Agg", KYNSIM_CONTROLLER="on")
    return subprocess.run([sys.executable, *args], capture_output=True, text=True, env=env,
                          cwd=cwd, timeout=120)


def test_first_move_homes_moves_and_plots(tmp_path: Path, sim_lib) -> None:
    pytest.importorskip("matplotlib")
    done = run([str(EXAMPLES / "first_move.py"), "-o", "move.png"], tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "{<Axis.X: 1>: 8000, <Axis.Y: 2>: -3000}" in done.stdout
    assert (tmp_path / "move.png").stat().st_size > 0


def test_the_bulk_program_streams_every_byte(tmp_path: Path, sim_lib) -> None:
    done = run([str(EXAMPLES / "bulk_program.py"), "--points", "100"], tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "sent 1" in done.stdout and "blocks" in done.stdout


def test_the_application_tests_pass(tmp_path: Path, sim_lib) -> None:
    done = run(["-m", "pytest", "-q", "-p", "no:cacheprovider", str(EXAMPLES)], tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert " passed" in done.stdout and "failed" not in done.stdout
