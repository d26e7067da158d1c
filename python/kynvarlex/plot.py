"""Position and velocity over time, per axis, from a record of samples.

    python -m kynvarlex.plot record.csv -o motion.png

matplotlib is optional: the package imports without it, and asking for a plot
without it raises :class:`MissingMatplotlibError` saying what to install.
"""

from __future__ import annotations

import argparse
import os
import sys
from typing import TYPE_CHECKING, Any, List, Optional, Sequence, Union

from .constants import Axis
from .record import Record, RecordFormatError

if TYPE_CHECKING:
    from matplotlib.figure import Figure

__all__ = ["MissingMatplotlibError", "plot_record", "main"]

Source = Union[Record, str, "os.PathLike[str]"]


class MissingMatplotlibError(ImportError):
    """kynvarlex.plot was asked for a plot and matplotlib is not installed."""


def _figure_class() -> Any:
    try:
        from matplotlib.figure import Figure
    except ImportError as error:
        raise MissingMatplotlibError(
            "plotting needs matplotlib: install python3-matplotlib (Debian) or "
            "`pip install kynvarlex[plot]`"
        ) from error
    return Figure


def plot_record(
    source: Source,
    output: Optional[Union[str, "os.PathLike[str]"]] = None,
    *,
    axes: Optional[int] = None,
    show: bool = False,
    title: Optional[str] = None,
) -> "Figure":
    """Draws the motor position and the velocity of each recorded axis over time.

    source is a :class:`~kynvarlex.record.Record` or the path of a CSV record.
    axes limits the plot to some of the recorded axes. With output the figure
    is written to that file (PNG, SVG or whatever matplotlib knows from the
    suffix); with show it opens in a window. Returns the figure: one line per
    axis in each of its two plots.
    """
    record = source if isinstance(source, Record) else Record.from_csv(source)
    chosen = [axis for axis in record.axes if axes is None or int(axes) & axis]
    if not chosen:
        raise ValueError("none of the chosen axes is in the record")
    if show:
        import matplotlib.pyplot as pyplot  # only a window needs pyplot's backends

        figure = pyplot.figure(figsize=(8, 6))
    else:
        figure = _figure_class()(figsize=(8, 6))
    _draw(figure, record, chosen, title)
    if output is not None:
        figure.savefig(os.fspath(output))
    if show:
        pyplot.show()
    return figure


def _draw(figure: Any, record: Record, chosen: Sequence[Axis], title: Optional[str]) -> None:
    position, velocity = figure.subplots(2, 1, sharex=True)
    times = record.times_s
    for axis in chosen:
        samples = record.axes[axis]
        # An unanswered sample is a gap in the line.
        position.plot(times, _gaps(samples.motor), label=axis.letter)
        velocity.plot(times, _gaps(samples.velocity), label=axis.letter)
    position.set_ylabel("motor position (counts)")
    velocity.set_ylabel("velocity (counts/s)")
    velocity.set_xlabel("time (s)")
    for plot in (position, velocity):
        plot.grid(True, alpha=0.3)
        plot.legend(loc="best", title="axis")
    position.set_title(title or f"{len(record)} samples")
    figure.tight_layout()


def _gaps(values: Sequence[Optional[float]]) -> List[float]:
    return [float("nan") if value is None else float(value) for value in values]


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m kynvarlex.plot",
        usage="%(prog)s [-h] [-o OUTPUT] [-a AXES] [-t TITLE] record",
        description="Plot motor position and velocity per axis from a virtual card's "
        "record (CSV).",
        epilog="Without -o the plot opens in a window. Exit codes: 0 done, 1 the file "
        "is not a record, 2 bad arguments or matplotlib missing.",
    )
    # The record is checked after the options, so that a mistyped option is
    # named rather than reported as a missing record.
    parser.add_argument("record", nargs="?", help="CSV record: time_us, then six columns per axis")
    parser.add_argument("-o", "--output", help="write the plot here (.png, .svg, ...)")
    parser.add_argument("-a", "--axes", help="only these axes, as letters (e.g. XZ)")
    parser.add_argument("-t", "--title", help="title of the plot")
    options, unknown = parser.parse_known_args(argv)
    if unknown:
        parser.error("unrecognized arguments: " + " ".join(unknown))
    if options.record is None:
        parser.error("the following arguments are required: record")
    try:
        axes = Axis.parse(options.axes) if options.axes else None
        plot_record(
            options.record,
            options.output,
            axes=axes,
            show=options.output is None,
            title=options.title,
        )
    except MissingMatplotlibError as error:
        print(f"kynvarlex.plot: {error}", file=sys.stderr)
        return 2
    except (OSError, RecordFormatError, ValueError) as error:
        print(f"kynvarlex.plot: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
