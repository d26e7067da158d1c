"""An application function: scan a grid of points with two axes.

This is the code under test in test_scanner.py, which runs it against the
virtual card: the pattern to copy for an application's own CI.
"""

from __future__ import annotations

from typing import Callable, Dict, List, Tuple

from kynvarlex import Axis, Card

Point = Tuple[int, int]


def grid(columns: int, rows: int, pitch: int) -> List[Point]:
    """The points of a grid, row by row, each row in the other direction (a
    serpentine, so no return moves)."""
    points = []
    for row in range(rows):
        xs = range(columns) if row % 2 == 0 else reversed(range(columns))
        points += [(column * pitch, row * pitch) for column in xs]
    return points


def scan(
    card: Card,
    points: List[Point],
    measure: Callable[[Card], int],
    *,
    timeout_ms: int = 5000,
) -> Dict[Point, int]:
    """Moves X and Y to each point (one linear move, waiting for both), checks
    the encoders agree with the target, and measures there."""
    results = {}
    for x, y in points:
        card.move({Axis.X: x, Axis.Y: y}, linear=True, timeout_ms=timeout_ms)
        encoders = card.encoder_positions(Axis.X | Axis.Y)
        if (encoders[Axis.X], encoders[Axis.Y]) != (x, y):
            raise RuntimeError(f"at ({x}, {y}) the encoders read {encoders}")
        results[(x, y)] = measure(card)
    return results
