"""Stream a long program of moves into the card's bulk buffer, with progress.

    python3 examples/python/bulk_program.py              # on a virtual card
    python3 examples/python/bulk_program.py --card Kyn0
"""

from __future__ import annotations

import argparse
import math
import sys

from kynvarlex import Buffer, Card, KynError, Progress, load_library, sim


def circle_program(points: int, radius: int) -> list:
    """One linear two-axis move per point of a circle: X and Y, absolute."""
    texts = []
    for i in range(points + 1):
        angle = 2 * math.pi * i / points
        x, y = round(radius * math.cos(angle)), round(radius * math.sin(angle))
        texts.append(f"AAMT{x},{y};")
    return texts


def show(progress: Progress) -> None:
    bar = "#" * int(40 * progress.fraction)
    print(f"\r[{bar:<40}] {progress.sent}/{progress.total} bytes, "
          f"{progress.blocks} blocks", end="", flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--card", help="device name of a real card (default: a virtual card)")
    parser.add_argument("--points", type=int, default=2000)
    options = parser.parse_args()

    library = load_library(sim=options.card is None)
    if options.card is None:
        sim.use_virtual_clock(True, library)
    program = circle_program(options.points, 10000)
    try:
        with Card(options.card or "sim0", library=library) as card:
            card.select_buffer(Buffer.BULK, 500000)
            sent = card.stream(program, progress=show)
            print()
            print(f"sent {sent} bytes; bulk buffer free: {card.bulk_free_space()}")
            card.select_buffer(Buffer.ORDINARY)
    except KynError as error:
        print(f"\nbulk_program: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
