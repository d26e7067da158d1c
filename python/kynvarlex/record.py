"""A record of samples of the virtual card, as the card writes it in CSV.

The first column is ``time_us``; then, for each recorded axis letter L, six
columns ``L_motor,L_encoder,L_velocity,L_done,L_limit,L_slip``. One row per
sample, times not decreasing.
"""

from __future__ import annotations

import csv
import io
import os
from dataclasses import dataclass, field
from typing import Dict, Iterable, List, Sequence, Tuple, Union

from .constants import AXES, Axis

__all__ = ["AxisSamples", "Record", "RecordFormatError", "COLUMNS"]

#: The six columns of each recorded axis, in file order.
COLUMNS: Tuple[str, ...] = ("motor", "encoder", "velocity", "done", "limit", "slip")
_LETTERS = {axis.letter: axis for axis in AXES}


class RecordFormatError(ValueError):
    """A record file is not in the card's CSV form; the message says where."""


@dataclass
class AxisSamples:
    """The samples of one axis, one list per column."""

    motor: List[int] = field(default_factory=list)
    encoder: List[int] = field(default_factory=list)
    velocity: List[float] = field(default_factory=list)
    done: List[bool] = field(default_factory=list)
    limit: List[bool] = field(default_factory=list)
    slip: List[bool] = field(default_factory=list)


@dataclass
class Record:
    """Samples over time: ``times_us`` and, per recorded axis, its columns."""

    times_us: List[int]
    axes: Dict[Axis, AxisSamples]

    def __len__(self) -> int:
        return len(self.times_us)

    @property
    def times_s(self) -> List[float]:
        return [t / 1e6 for t in self.times_us]

    @classmethod
    def from_csv(cls, path: Union[str, "os.PathLike[str]"]) -> "Record":
        """Reads a record file."""
        with open(path, newline="", encoding="ascii") as file:
            return cls.parse(file, source=os.fspath(path))

    @classmethod
    def from_text(cls, text: str, source: str = "<text>") -> "Record":
        return cls.parse(io.StringIO(text), source=source)

    @classmethod
    def parse(cls, lines: Iterable[str], source: str = "<record>") -> "Record":
        rows = csv.reader(lines)
        try:
            header = next(rows)
        except StopIteration:
            raise RecordFormatError(f"{source}: empty, expected a header line") from None
        axes = _axes_of_header(header, source)
        record = cls([], {axis: AxisSamples() for axis in axes})
        for number, row in enumerate(rows, start=2):
            if not row:
                continue
            record._add_row(row, len(header), axes, f"{source}:{number}")
        return record

    def _add_row(self, row: Sequence[str], width: int, axes: Sequence[Axis], where: str) -> None:
        if len(row) != width:
            raise RecordFormatError(f"{where}: {len(row)} fields, the header has {width}")
        time = _integer(row[0], where, "time_us")
        if self.times_us and time < self.times_us[-1]:
            raise RecordFormatError(f"{where}: time_us {time} goes back from {self.times_us[-1]}")
        self.times_us.append(time)
        for group, axis in enumerate(axes):
            fields = row[1 + 6 * group : 7 + 6 * group]
            samples = self.axes[axis]
            letter = axis.letter
            samples.motor.append(_integer(fields[0], where, f"{letter}_motor"))
            samples.encoder.append(_integer(fields[1], where, f"{letter}_encoder"))
            samples.velocity.append(_number(fields[2], where, f"{letter}_velocity"))
            samples.done.append(_flag(fields[3], where, f"{letter}_done"))
            samples.limit.append(_flag(fields[4], where, f"{letter}_limit"))
            samples.slip.append(_flag(fields[5], where, f"{letter}_slip"))


def _axes_of_header(header: Sequence[str], source: str) -> List[Axis]:
    names = [name.strip() for name in header]
    if not names or names[0] != "time_us":
        raise RecordFormatError(f"{source}:1: the first column must be time_us")
    if (len(names) - 1) % len(COLUMNS) != 0:
        raise RecordFormatError(
            f"{source}:1: {len(names) - 1} columns after time_us, expected six per axis"
        )
    axes: List[Axis] = []
    for start in range(1, len(names), len(COLUMNS)):
        letter = names[start].split("_", 1)[0]
        expected = [f"{letter}_{column}" for column in COLUMNS]
        if letter not in _LETTERS or names[start : start + len(COLUMNS)] != expected:
            raise RecordFormatError(
                f"{source}:1: columns {start + 1} to {start + len(COLUMNS)} must be "
                f"{','.join(expected)} for an axis letter of XYZTUVRSWK"
            )
        if _LETTERS[letter] in axes:
            raise RecordFormatError(f"{source}:1: axis {letter} is recorded twice")
        axes.append(_LETTERS[letter])
    return axes


def _integer(text: str, where: str, column: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise RecordFormatError(f"{where}: {column} is {text!r}, not an integer") from None


def _number(text: str, where: str, column: str) -> float:
    try:
        return float(text)
    except ValueError:
        raise RecordFormatError(f"{where}: {column} is {text!r}, not a number") from None


def _flag(text: str, where: str, column: str) -> bool:
    if text not in ("0", "1"):
        raise RecordFormatError(f"{where}: {column} is {text!r}, not 0 or 1")
    return text == "1"
