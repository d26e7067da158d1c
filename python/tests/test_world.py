"""The virtual card's world from Python: descriptions, description files, and
its own record of motion, read as a Record, written as CSV and plotted."""

from __future__ import annotations

import dataclasses
import struct
from pathlib import Path

import pytest

from kynvarlex import Axis, KynError, sim
from kynvarlex.record import Record


def test_the_card_records_a_move_as_the_record_its_csv_holds(controller, tmp_path: Path) -> None:
    controller.start_recording(interval_ms=10, axes=Axis.X | Axis.Z)
    with controller.open() as card:
        card.set_velocity(Axis.X, 10000)
        card.set_acceleration(Axis.X, 100000)
        card.move_abs(Axis.X, 1500, timeout_ms=5000)
        card.wait(30)
    controller.stop_recording()
    record = controller.record()
    assert list(record.axes) == [Axis.X, Axis.Z]
    steps = {b - a for a, b in zip(record.times_us, record.times_us[1:])}
    assert record.times_us[0] == 0 and steps == {10000}
    x = record.axes[Axis.X]
    assert x.motor[0] == 0 and x.motor[-1] == 1500 and x.done[-1] and not x.done[1]
    assert max(x.velocity) == 10000 and set(record.axes[Axis.Z].motor) == {0}
    assert controller.recording_dropped == 0

    csv_file = tmp_path / "move.csv"
    controller.write_record_csv(csv_file)
    assert Record.from_csv(csv_file) == record

    pytest.importorskip("matplotlib")
    from kynvarlex.plot import plot_record

    figure = plot_record(csv_file, tmp_path / "move.png")
    assert [[line.get_label() for line in plot.get_lines()] for plot in figure.axes] == [["X", "Z"]] * 2
    assert struct.unpack(">II", (tmp_path / "move.png").read_bytes()[16:24]) == (800, 600)

    controller.clear_recording()
    assert len(controller.record()) == 0
    with pytest.raises(KynError, match="cannot be written"):
        controller.write_record_csv(tmp_path / "no" / "such" / "dir.csv")
    with pytest.raises(KynError, match="interval 0 us"):
        controller.start_recording(interval_ms=0)


def test_an_axis_description_is_read_changed_and_checked(controller) -> None:
    default = sim.default_axis_description()
    assert controller.axis_description(Axis.Y) == default
    changed = controller.describe_axis(Axis.Y, home=500, encoder_ratio=(2, 1), slip=0.25)
    assert controller.axis_description(Axis.Y) == changed
    assert (changed.home, changed.encoder_ratio, changed.slip) == (500, (2, 1), 0.25)
    assert controller.axis_description(Axis.X) == default
    with pytest.raises(KynError, match="does not hold together"):
        controller.describe_axis(Axis.Y, reverse_limit=10, forward_limit=5)
    assert controller.axis_description(Axis.Y) == changed, "a refused description changes nothing"
    with pytest.raises(KynError, match="axis 3"):
        controller.axis_description(Axis.X | Axis.Y)

    io = controller.describe_io(inputs_high=0x8000)
    assert controller.io_description() == io == dataclasses.replace(
        sim.default_io_description(), inputs_high=0x8000)


def test_description_files(controller, tmp_path: Path) -> None:
    good = tmp_path / "card.toml"
    good.write_text("[axes.X]\nreverse_limit = -5000\nforward_limit = 45000\nhome = 100\n"
                    "encoder_ratio = [2, 1]\n\n[io]\ninputs_high = [15]\n")
    controller.load_description(good)
    x = controller.axis_description(Axis.X)
    assert (x.reverse_limit, x.forward_limit, x.home, x.encoder_ratio) == (-5000, 45000, 100, (2, 1))
    assert controller.io_description().inputs_high == 1 << 15

    bad = tmp_path / "bad.toml"
    bad.write_text("[axes.X]\nhome = \"middle\"\n")
    with pytest.raises(KynError, match=r"bad\.toml:2.*home"):
        controller.load_description(bad)
    assert controller.axis_description(Axis.X) == x

    made = sim.VirtualCard.from_file("simfile", good)
    assert made.exists and made.axis_description(Axis.X) == x
    with pytest.raises(KynError, match="simfile"):
        sim.VirtualCard.from_file("simfile", good)  # it exists already
    with pytest.raises(KynError, match="bad.toml"):
        sim.VirtualCard.from_file("simother", bad)
    assert not sim.VirtualCard("simother", create=False).exists
