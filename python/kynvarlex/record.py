"""A record of samples of the virtual card, as the card writes it in CSV.

The first column is ``time_us``; then, for each recorded axis letter L, six
columns ``L_motor,L_encoder,L_velocity,L_done,L_limit,L_slip``. One row per
sample, times not decreasing; flags are 0 or 1, and a value the card did not
answer is an empty cell (read as None). kynctl's ``record`` writes the same.
"""

from __future__ import annotations

import csv
import io
import os
import time
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Callable, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from .constants import AXES, Axis, axes_of

if TYPE_CHECKING:
    from .card import Card

__all__ = ["AxisSamples", "Record", "RecordFormatError", "COLUMNS", "sample_motion"]

#: The six columns of each recorded axis, in file order.
COLUMNS: Tuple[str, ...] = ("motor", "encoder", "velocity", "done", "limit", "slip")
_LETTERS = {axis.letter: axis for axis in AXES}


class RecordFormatError(ValueError):
    """A record file is not in the card's CSV form; the message says where."""


@dataclass
class AxisSamples:
    """The samples of one axis, one list per column."""

    motor: List[Optional[int]] = field(default_factory=list)
    encoder: List[Optional[int]] = field(default_factory=list)
    velocity: List[Optional[float]] = field(default_factory=list)
    done: List[Optional[bool]] = field(default_factory=list)
    limit: List[Optional[bool]] = field(default_factory=list)
    slip: List[Optional[bool]] = field(default_factory=list)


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

    def to_csv(self) -> str:
        """The record in the card's CSV form."""
        header = ["time_us"] + [f"{a.letter}_{c}" for a in self.axes for c in COLUMNS]
        lines = [",".join(header)]
        for row, time_us in enumerate(self.times_us):
            fields = [str(time_us)]
            for samples in self.axes.values():
                fields += [
                    _cell(samples.motor[row]),
                    _cell(samples.encoder[row]),
                    _cell(samples.velocity[row]),
                    *(_cell(flag) for flag in (
                        samples.done[row], samples.limit[row], samples.slip[row])),
                ]
            lines.append(",".join(fields))
        return "\n".join(lines) + "\n"

    def _add_row(self, row: Sequence[str], width: int, axes: Sequence[Axis], where: str) -> None:
        if len(row) != width:
            raise RecordFormatError(f"{where}: {len(row)} fields, the header has {width}")
        time = _integer(row[0], where, "time_us")
        if time is None:
            raise RecordFormatError(f"{where}: time_us is empty")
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


def _cell(value: Union[None, bool, int, float]) -> str:
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float) and value == int(value):
        return str(int(value))
    return str(value)


def _integer(text: str, where: str, column: str) -> Optional[int]:
    if text == "":
        return None
    try:
        return int(text)
    except ValueError:
        raise RecordFormatError(f"{where}: {column} is {text!r}, not an integer") from None


def _number(text: str, where: str, column: str) -> Optional[float]:
    if text == "":
        return None
    try:
        return float(text)
    except ValueError:
        raise RecordFormatError(f"{where}: {column} is {text!r}, not a number") from None


def _flag(text: str, where: str, column: str) -> Optional[bool]:
    if text == "":
        return None
    if text not in ("0", "1"):
        raise RecordFormatError(f"{where}: {column} is {text!r}, not 0 or 1 or empty")
    return text == "1"


def _monotonic_us() -> int:
    return time.monotonic_ns() // 1000


def sample_motion(
    card: "Card",
    axes: int,
    *,
    period_ms: int = 10,
    max_ms: int = 10000,
    clock: Optional[Callable[[], int]] = None,
) -> Record:
    """Samples the axes every period_ms until all of them are done (or max_ms).

    Each sample reads the position block, the done, limit and slip words (no
    query, so no query pause); the velocity is the motor position's change per
    second since the previous sample. Pauses go through the library
    (:meth:`Card.wait`), so on the virtual clock sampling costs no real time.
    ``clock`` gives the time in microseconds: :func:`kynvarlex.sim.clock_us`
    on the virtual card, the monotonic clock by default.
    """
    now = clock or _monotonic_us
    chosen = list(axes_of(axes))
    if not chosen:
        raise ValueError("give at least one axis to sample")
    record = Record([], {axis: AxisSamples() for axis in chosen})
    start = now()
    while True:
        _add_sample(record, card, chosen, now() - start)
        all_done = all(record.axes[axis].done[-1] for axis in chosen)
        if all_done or record.times_us[-1] >= max_ms * 1000:
            return record
        card.wait(period_ms)


def _add_sample(record: Record, card: "Card", axes: Sequence[Axis], time_us: int) -> None:
    positions = card.position_data()
    done, limit, slip = card.done_flags(), card.limit_flags(), card.slip_flags()
    previous = record.times_us[-1] if record.times_us else None
    record.times_us.append(time_us)
    for axis in axes:
        samples = record.axes[axis]
        motor, encoder = positions[axis]
        if previous is None or time_us == previous:
            velocity = 0.0
        else:
            velocity = (motor - samples.motor[-1]) * 1e6 / (time_us - previous)
        samples.motor.append(motor)
        samples.encoder.append(encoder)
        samples.velocity.append(velocity)
        samples.done.append(bool(done & axis))
        samples.limit.append(bool(limit & axis))
        samples.slip.append(bool(slip & axis))
