"""Compare from Python: a program's trace recorded on one virtual card drives
another, and the report says where the second differs."""

from __future__ import annotations

import json
import subprocess
from pathlib import Path

import pytest

from kynvarlex import Axis, KynError, sim
from kynvarlex.compare import compare_trace


def _record_field(controller: sim.VirtualCard, path: Path) -> None:
    sim.trace_clear(controller.library)
    with controller.open() as card:
        card.move_abs(Axis.X, 30000)
        for _ in range(200):
            card.motor_positions(Axis.X)
            if Axis.X in card.done_flags():
                break
            card.wait(20)
        card.move_abs(Axis.Y, -5000, timeout_ms=10000)
    path.write_text(sim.trace_text(controller.library), encoding="ascii")


def test_a_card_like_the_machine_matches_and_a_faster_one_diverges(controller, tmp_path) -> None:
    field = tmp_path / "field.txt"
    _record_field(controller, field)

    report = compare_trace(field, device=controller.name, library=controller.library)
    assert report.ok and report.requests > 50 and report.exact == report.requests
    assert report.first_divergence is None and "every reply within tolerance" in report.text

    with sim.VirtualCard("simfaster", library=controller.library) as faster:
        with faster.open() as card:
            card.set_acceleration(Axis.X, 110000)
        report = faster.compare(field, device=controller.name)
    assert not report.ok and report.outside_tolerance > 0
    assert report.first_divergence is not None
    assert report.first_divergence.request == "READ_POSITIONS"
    assert report.by_request["READ_POSITIONS"].outside_tolerance > 0
    lines = field.read_text(encoding="ascii").splitlines()
    assert "IOCTL_READ_POSITIONS" in lines[report.first_divergence.line - 1]


def test_a_trace_that_cannot_drive_a_card_raises(controller, tmp_path) -> None:
    broken = tmp_path / "broken.txt"
    broken.write_text("[     0.000 ms] simpy IOCTL_READ_POSITIONS -> motor 1", encoding="ascii")
    with pytest.raises(KynError, match="cut short"):
        controller.compare(broken)


def test_the_card_server_compares_and_says_so_in_its_exit_status(controller, tmp_path) -> None:
    from conftest import build_dir

    server = build_dir() / "apps" / "kynvarlex-card" / "kynvarlex-card"
    if not server.is_file():
        pytest.skip("kynvarlex-card is not built here")
    field = tmp_path / "field.txt"
    _record_field(controller, field)
    text = field.read_text(encoding="ascii").replace(" simpy ", " Kyn0 ")
    field.write_text(text, encoding="ascii")
    same = subprocess.run([str(server), "--compare", str(field), "--card", "Kyn0", "--json"],
                          capture_output=True, text=True)
    assert same.returncode == 0, same.stderr
    assert json.loads(same.stdout)["outside_tolerance"] == 0
    # A machine whose X encoder misses a tenth of the motor's motion.
    shorter = tmp_path / "shorter.toml"
    shorter.write_text("[axes.X]\nslip = 0.1\n", encoding="ascii")
    differs = subprocess.run(
        [str(server), "--compare", str(field), "--card", f"Kyn0={shorter}"],
        capture_output=True, text=True)
    assert differs.returncode == 3, differs.stdout + differs.stderr
    assert "first divergence: trace line" in differs.stdout
    cut = tmp_path / "cut.txt"
    cut.write_text(text[:-5], encoding="ascii")
    refused = subprocess.run([str(server), "--compare", str(cut), "--card", "Kyn0"],
                             capture_output=True, text=True)
    assert refused.returncode == 1 and "cut short" in refused.stderr
