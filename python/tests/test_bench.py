"""The cost of each layer per call, beside a bare ctypes call (run with --bench).

Three calls on the virtual card (virtual clock, trace off), each three ways:
bare ctypes (the function without argtypes, arguments wrapped by hand), the
raw layer (typed ctypes function) and the Card method. The figures are the
best of five runs; the ratios are what to compare across machines. Nothing
here asserts on time.

    python3 -m pytest python/tests -k bench --bench -s
"""

from __future__ import annotations

import ctypes
import timeit
from typing import Callable, Dict, List, Tuple

import pytest

from kynvarlex import Axis, sim

CALLS = 20000


def best_ns(call: Callable[[], object]) -> float:
    return min(timeit.repeat(call, number=CALLS, repeat=5)) / CALLS * 1e9


@pytest.mark.bench
def test_overhead_per_call_of_each_layer(sim_lib, card) -> None:
    sim.trace_enable(False)
    bare_lib = ctypes.CDLL(sim_lib.path)  # its own function objects, without argtypes
    handle = ctypes.c_void_p(card.handle)
    word = ctypes.c_uint32()
    value = ctypes.c_int32()
    rows: Dict[str, Tuple[Callable[[], object], Callable[[], object], Callable[[], object]]] = {
        "GetAllKynDoneFlags / done_flags()": (
            lambda: bare_lib.GetAllKynDoneFlags(handle, ctypes.byref(word)),
            lambda: sim_lib.GetAllKynDoneFlags(card.handle, ctypes.byref(word)),
            card.done_flags,
        ),
        "SendKynTextCommand / send()": (
            lambda: bare_lib.SendKynTextCommand(handle, b"AXST"),
            lambda: sim_lib.SendKynTextCommand(card.handle, b"AXST"),
            lambda: card.send("AXST"),
        ),
        "GetKynAxisMotorPosition / motor_position()": (
            lambda: bare_lib.GetKynAxisMotorPosition(handle, 2, ctypes.byref(value)),
            lambda: sim_lib.GetKynAxisMotorPosition(card.handle, 2, ctypes.byref(value)),
            lambda: card.motor_position(Axis.Y),
        ),
    }
    # Every form works and agrees before it is timed.
    for bare, raw, pythonic in rows.values():
        assert bare() == 0 and raw() == 0
        pythonic()
    lines: List[str] = [
        f"{'call':44} {'bare ns':>9} {'raw ns':>9} {'Card ns':>9} {'raw/bare':>9} {'Card/bare':>9}"
    ]
    for name, (bare, raw, pythonic) in rows.items():
        b, r, p = best_ns(bare), best_ns(raw), best_ns(pythonic)
        lines.append(f"{name:44} {b:9.0f} {r:9.0f} {p:9.0f} {r / b:9.2f} {p / b:9.2f}")
    sim.trace_enable(True)
    print("\n" + "\n".join(lines))
