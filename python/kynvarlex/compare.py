"""A trace that drives a virtual card, and the report of where it differs.

The requests a trace file recorded (``KYNVARLEX_TRACE`` of a real machine, the
card server's ``--trace``, or :func:`kynvarlex.sim.trace_text`) are sent to a
virtual card at the trace's own times on the virtual clock, and every reply is
compared with the recorded one, exactly or within the tolerances::

    from kynvarlex.compare import compare_trace

    report = compare_trace("field.txt", device="Kyn0", description="machine.toml")
    print(report.text)
    if not report.ok:
        print(report.first_divergence.line, report.by_request["READ_POSITIONS"])

The same as ``kynvarlex-card --compare field.txt --card Kyn0=machine.toml``, and
as :meth:`kynvarlex.sim.VirtualCard.compare` on a card made beforehand.
"""

from __future__ import annotations

import ctypes
import json
import os
from dataclasses import dataclass, field
from typing import Any, Dict, Optional, Union

from .errors import KynError
from .raw import KynSimCompareOptions, KynSimCompareResult, Library

__all__ = ["CompareReport", "Difference", "RequestTally", "compare_trace"]


@dataclass(frozen=True)
class Difference:
    """One reply that was not as recorded: its trace line and both answers."""

    line: int
    request: str
    recorded: str
    card: str
    within_tolerance: bool


@dataclass(frozen=True)
class RequestTally:
    """The replies of one kind of request ("READ_POSITIONS", "RV", "MA GD ID")."""

    requests: int
    exact: int
    within_tolerance: int
    outside_tolerance: int


@dataclass(frozen=True)
class CompareReport:
    """What a compare found; ``text`` is the report for people."""

    trace: str
    card: str
    device: str
    tolerances: Dict[str, int]
    requests: int
    exact: int
    within_tolerance: int
    outside_tolerance: int
    duration_us: int
    first_difference: Optional[Difference]
    first_divergence: Optional[Difference]
    by_request: Dict[str, RequestTally] = field(default_factory=dict)
    text: str = ""

    @property
    def ok(self) -> bool:
        """Every reply within tolerance (the command's exit status 0)."""
        return self.outside_tolerance == 0


def _difference(raw: Optional[Dict[str, Any]]) -> Optional[Difference]:
    return None if raw is None else Difference(**raw)


def _report_text(library: Library, name: bytes, as_json: bool) -> str:
    size = int(library.KynSimCompareReport(name, 1 if as_json else 0, None, 0))
    area = ctypes.create_string_buffer(size + 1)
    library.KynSimCompareReport(name, 1 if as_json else 0, area, len(area))
    return area.value.decode("ascii", "replace")


def run_compare(
    library: Library,
    name: bytes,
    path: Union[str, "os.PathLike[str]"],
    device: Optional[str],
    position_tolerance: int,
    velocity_tolerance: int,
    flag_window_ms: int,
) -> CompareReport:
    """KynSimCompareTrace on the card called name; raises KynError when it cannot run."""
    options = KynSimCompareOptions()
    library.KynSimDefaultCompareOptions(ctypes.byref(options))
    device_bytes = device.encode("ascii") if device else None
    options.device = device_bytes
    options.position_tolerance = position_tolerance
    options.velocity_tolerance = velocity_tolerance
    options.flag_window_ms = flag_window_ms
    result = KynSimCompareResult()
    state = int(
        library.KynSimCompareTrace(name, os.fsencode(path), ctypes.byref(options),
                                   ctypes.byref(result))
    )
    raw = json.loads(_report_text(library, name, True))
    if state < 0:
        raise KynError("KynSimCompareTrace", None,
                       f"the trace {os.fspath(path)!r} cannot be compared: {raw['error']}")
    return CompareReport(
        trace=raw["trace"],
        card=raw["card"],
        device=raw["device"],
        tolerances=dict(raw["tolerances"]),
        requests=raw["requests"],
        exact=raw["exact"],
        within_tolerance=raw["within_tolerance"],
        outside_tolerance=raw["outside_tolerance"],
        duration_us=raw["duration_us"],
        first_difference=_difference(raw["first_difference"]),
        first_divergence=_difference(raw["first_divergence"]),
        by_request={
            row["request"]: RequestTally(row["requests"], row["exact"], row["within_tolerance"],
                                         row["outside_tolerance"])
            for row in raw["by_request"]
        },
        text=_report_text(library, name, False),
    )


def compare_trace(
    path: Union[str, "os.PathLike[str]"],
    *,
    device: str,
    description: Optional[Union[str, "os.PathLike[str]"]] = None,
    position_tolerance: int = 1,
    velocity_tolerance: int = 1,
    flag_window_ms: int = 10,
    library: Optional[Library] = None,
) -> CompareReport:
    """Drives a fresh virtual card, described by the card description file
    (or with the defaults), with the requests of device in the trace at path.

    The card is "sim" + device, made for the compare and destroyed after it.
    The process's clock is switched to virtual.
    """
    from .sim import VirtualCard  # the card's own module imports this one

    name = "sim" + device
    card = (VirtualCard.from_file(name, description, library=library) if description is not None
            else VirtualCard(name, library=library))
    with card:
        return card.compare(path, device=device, position_tolerance=position_tolerance,
                            velocity_tolerance=velocity_tolerance, flag_window_ms=flag_window_ms)
