"""Records in the card's CSV form, and plots of them."""

from __future__ import annotations

import os
import struct
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import DATA_DIR
from kynvarlex import Axis
from kynvarlex.record import Record, RecordFormatError

XY = DATA_DIR / "move_xy.csv"
HEADER_X = "time_us,X_motor,X_encoder,X_velocity,X_done,X_limit,X_slip"


def png_size(path: Path) -> tuple:
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", data[16:24])


def test_a_record_reads_into_columns_per_axis() -> None:
    record = Record.from_csv(XY)
    assert list(record.axes) == [Axis.X, Axis.Y]
    assert len(record) == 21 and record.times_us[:3] == [0, 10000, 20000]
    x = record.axes[Axis.X]
    assert x.motor[-1] == 1000 and x.done[-1] and not x.done[0]
    assert record.axes[Axis.Y].velocity[1] == pytest.approx(-995.556)
    assert record.times_s[-1] == pytest.approx(0.2)


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "empty"),
        ("time,X_motor\n", "first column must be time_us"),
        ("time_us,X_motor,X_encoder\n", "six per axis"),
        ("time_us,Q_motor,Q_encoder,Q_velocity,Q_done,Q_limit,Q_slip\n", "axis letter"),
        ("time_us,X_motor,X_encoder,X_speed,X_done,X_limit,X_slip\n", "X_velocity"),
        (f"{HEADER_X},{HEADER_X[8:]}\n", "recorded twice"),
        (f"{HEADER_X}\n0,1,2,3,0,0\n", "6 fields, the header has 7"),
        (f"{HEADER_X}\n0,1,2,3,0,0,0\nx,1,2,3,0,0,0\n", ":3: time_us is 'x'"),
        (f"{HEADER_X}\n5,1,2,3,0,0,0\n4,1,2,3,0,0,0\n", "goes back"),
        (f"{HEADER_X}\n0,1.5,2,3,0,0,0\n", "X_motor is '1.5', not an integer"),
        (f"{HEADER_X}\n0,1,2,fast,0,0,0\n", "X_velocity is 'fast'"),
        (f"{HEADER_X}\n0,1,2,3,2,0,0\n", "X_done is '2', not 0 or 1"),
        (f"{HEADER_X}\n,1,2,3,0,0,0\n", "time_us is empty"),
    ],
)
def test_a_file_not_in_the_record_form_is_a_clear_error(text: str, message: str) -> None:
    with pytest.raises(RecordFormatError, match=message):
        Record.from_text(text, source="bad.csv")


def test_the_plot_writes_a_png_with_one_line_per_recorded_axis(tmp_path: Path) -> None:
    pytest.importorskip("matplotlib")
    from kynvarlex.plot import plot_record

    out = tmp_path / "move.png"
    figure = plot_record(XY, out)
    assert png_size(out) == (800, 600)  # 8 x 6 inches at matplotlib's 100 dpi
    position, velocity = figure.axes
    for plot in (position, velocity):
        assert [line.get_label() for line in plot.get_lines()] == ["X", "Y"]
    assert list(position.get_lines()[1].get_ydata())[-1] == -400

    gaps = Record.from_text(f"{HEADER_X}\n0,,2,,1,,0\n10,5,6,7.5,0,0,0\n")
    assert len(plot_record(gaps, tmp_path / "gaps.png").axes[0].get_lines()) == 1

    only_y = plot_record(Record.from_csv(XY), tmp_path / "y.svg", axes=Axis.Y)
    assert [line.get_label() for line in only_y.axes[1].get_lines()] == ["Y"]
    assert (tmp_path / "y.svg").read_text().lstrip().startswith("<?xml")
    with pytest.raises(ValueError, match="none of the chosen axes"):
        plot_record(XY, axes=Axis.K)


def run_plot(*args: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, MPLBACKEND="Agg")
    return subprocess.run(
        [sys.executable, "-m", "kynvarlex.plot", *args], capture_output=True, text=True, env=env
    )


def test_the_plot_command(tmp_path: Path) -> None:
    pytest.importorskip("matplotlib")
    out = tmp_path / "z.png"
    done = run_plot(str(DATA_DIR / "move_z.csv"), "-o", str(out), "-t", "Z move")
    assert done.returncode == 0, done.stderr
    assert png_size(out) == (800, 600)

    bad = tmp_path / "bad.csv"
    bad.write_text("time,X\n")
    failed = run_plot(str(bad), "-o", str(tmp_path / "never.png"))
    assert failed.returncode == 1 and "first column must be time_us" in failed.stderr
    assert not (tmp_path / "never.png").exists()
    assert run_plot(str(XY), "-a", "Q", "-o", str(out)).returncode == 1


@pytest.mark.parametrize(
    "arguments, message",
    [
        (("--bogus",), "unrecognized arguments: --bogus"),
        ((str(XY), "--bogus"), "unrecognized arguments: --bogus"),
        ((), "the following arguments are required: record"),
    ],
)
def test_a_bad_plot_command_names_what_is_wrong(arguments: tuple, message: str) -> None:
    # An unknown option is named even when the record is missing too, and
    # nothing is drawn for a bad command line.
    failed = run_plot(*arguments)
    assert failed.returncode == 2 and message in failed.stderr, failed.stderr
    assert "usage: python -m kynvarlex.plot" in failed.stderr


def test_without_matplotlib_the_package_imports_and_says_what_to_install(tmp_path: Path) -> None:
    # A stand-in that makes "import matplotlib" fail, first on the path.
    (tmp_path / "matplotlib").mkdir()
    (tmp_path / "matplotlib" / "__init__.py").write_text("raise ImportError('no matplotlib here')\n")
    program = (
        "import kynvarlex, kynvarlex.plot, kynvarlex.sim\n"
        "from kynvarlex.plot import plot_record, MissingMatplotlibError\n"
        "try:\n"
        f"    plot_record({str(XY)!r}, 'x.png')\n"
        "except MissingMatplotlibError as e:\n"
        "    print(e)\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(tmp_path), os.environ["PYTHONPATH"]]))
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr
    assert "python3-matplotlib" in result.stdout and "kynvarlex[plot]" in result.stdout
    command = subprocess.run(
        [sys.executable, "-m", "kynvarlex.plot", str(XY), "-o", str(tmp_path / "x.png")],
        capture_output=True, text=True, env=env,
    )
    assert command.returncode == 2 and "python3-matplotlib" in command.stderr


def test_a_record_writes_back_the_form_it_reads() -> None:
    record = Record.from_csv(XY)
    assert Record.from_text(record.to_csv()) == record
    # Cells the card did not answer are empty, and stay so.
    gaps = Record.from_text(f"{HEADER_X}\n0,,2,,1,,0\n10,5,6,7.5,0,0,0\n")
    x = gaps.axes[Axis.X]
    assert (x.motor, x.velocity, x.done, x.limit) == ([None, 5], [None, 7.5], [True, False], [None, False])
    assert gaps.to_csv().splitlines()[1] == "0,,2,,1,,0"
    assert record.to_csv().splitlines()[0] == XY.read_text().splitlines()[0]


def test_sampling_a_move_on_the_virtual_clock(both) -> None:
    from kynvarlex import sim
    from kynvarlex.constants import Request
    from kynvarlex.record import sample_motion

    virtual, card = both
    reads = []

    # The card's Z axis is 50 steps further at each reading, and done at 200.
    def advance(request) -> None:
        if request.code == Request.READ_POSITIONS:
            z = min(50 * len(reads), 200)
            reads.append(z)
            block = virtual.position_block()
            block[2], block[12] = z, z - 1
            virtual.set_position_block(block)
            if z == 200:
                virtual.set_done(Axis.Z)

    virtual.set_hook(advance)
    record = sample_motion(card, Axis.Z, period_ms=10, clock=sim.clock_us)
    assert list(record.axes) == [Axis.Z]
    z = record.axes[Axis.Z]
    assert record.times_us == [0, 10000, 20000, 30000, 40000]
    assert z.motor == [0, 50, 100, 150, 200] and z.encoder[-1] == 199
    assert z.velocity[1:] == [5000.0] * 4 and z.done[-1] and not any(z.done[:-1])
    with pytest.raises(ValueError, match="at least one axis"):
        sample_motion(card, 0)


def test_kynctl_records_plot_too(tmp_path: Path) -> None:
    from conftest import build_dir

    kynctl = build_dir() / "apps" / "kynctl" / "kynctl"
    if not kynctl.is_file():
        pytest.skip("kynctl is not built")
    csv_file = tmp_path / "run.csv"
    subprocess.run(
        [str(kynctl), "--sim", "--virtual-clock", "record", "X,Z", "--interval", "10",
         "--for", "0.05", "-o", str(csv_file)],
        capture_output=True, text=True,
    )
    record = Record.from_csv(csv_file)  # its exit code reflects unanswered queries
    assert list(record.axes) == [Axis.X, Axis.Z] and record.times_us[:2] == [0, 10000]
    pytest.importorskip("matplotlib")
    from kynvarlex.plot import plot_record

    figure = plot_record(csv_file, tmp_path / "run.png")
    assert [len(plot.get_lines()) for plot in figure.axes] == [2, 2]
