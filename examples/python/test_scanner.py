"""Testing an application function against the virtual card, with pytest.

    KYNVARLEX_SIM=1 python3 -m pytest examples/python

Every test gets a fresh card on the virtual clock, so a scan of many moves
runs in milliseconds; the trace shows what the application sent.
"""

from __future__ import annotations

import pytest

from kynvarlex import Axis, Card, KynTimeoutError, sim
from kynvarlex.constants import Request

from scanner import grid, scan


@pytest.fixture
def card():
    sim.reset()
    sim.use_virtual_clock(True)
    with sim.VirtualCard("simscan") as virtual, virtual.open() as opened:
        yield opened


def test_a_serpentine_grid() -> None:
    assert grid(3, 2, 10) == [(0, 0), (10, 0), (20, 0), (20, 10), (10, 10), (0, 10)]


def test_the_scan_visits_every_point_with_one_linear_move(card: Card) -> None:
    points = grid(4, 3, 500)
    results = scan(card, points, measure=lambda c: c.motor_position(Axis.X))
    assert list(results) == points
    assert [results[p] for p in points] == [x for x, _ in points]
    moves = [t for t in sim.sent_texts() if t.startswith("AAMT")]
    assert moves == [f"AAMT{x},{y};GDID" for x, y in points]
    last_x, last_y = points[-1]
    assert card.motor_positions(Axis.X | Axis.Y) == {Axis.X: last_x, Axis.Y: last_y}


def test_a_card_that_never_finishes_times_the_scan_out(card: Card) -> None:
    # Make the done-flag reads fail: the card never reports the move done.
    sim.VirtualCard("simscan", create=False).fail_requests(Request.GET_DONE_FLAGS)
    with pytest.raises(KynTimeoutError):
        scan(card, grid(2, 1, 100), measure=lambda c: 0, timeout_ms=200)
