"""Open a card, home an axis, move two axes, read positions, plot the move.

    python3 examples/python/first_move.py               # on a virtual card
    python3 examples/python/first_move.py --card Kyn0   # on the card itself

On the virtual card (kynvarlex-sim) the clock is virtual: the waits cost no
real time, and the card records its own motion for the plot. On a real card
the example samples the positions itself.
"""

from __future__ import annotations

import argparse
import sys

from kynvarlex import Axis, Card, KynError, KynTimeoutError, load_library, sim
from kynvarlex.record import sample_motion


def wait_until_still(card: Card, axis: Axis, period_ms: int = 10) -> None:
    """Waits until two readings of the axis' position in a row agree."""
    last = card.motor_position(axis)
    while True:
        card.wait(period_ms)
        now = card.motor_position(axis)
        if now == last:
            return
        last = now


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--card", help="device name of a real card (default: a virtual card)")
    parser.add_argument("-o", "--output", default="first_move.png", help="where the plot goes")
    options = parser.parse_args()

    virtual = options.card is None
    library = load_library(sim=virtual)
    if virtual:
        sim.use_virtual_clock(True, library)
    try:
        with Card(options.card or "sim0", library=library) as card:
            for axis in (Axis.X, Axis.Y):
                card.set_velocity(axis, 20000)
                card.set_acceleration(axis, 100000)

            try:
                card.home(Axis.Y, 0, timeout_ms=2000)  # forward, on the encoder
                print("homed Y")
            except KynTimeoutError:
                # No home found in time (a virtual card has no home input wired
                # unless its description gives one): the library has stopped
                # the search; once Y stands still, call where it stands 0.
                wait_until_still(card, Axis.Y)
                card.set_position(Axis.Y, 0)
                print("no home found for Y; its position is now 0")
            print("positions:", card.motor_positions(Axis.X | Axis.Y))

            if virtual:
                # The card's own record: a sample every 10 ms of its clock.
                world = sim.VirtualCard(card.name, create=False, library=library)
                world.start_recording(interval_ms=10, axes=Axis.X | Axis.Y)
                card.move({Axis.X: 8000, Axis.Y: -3000}, timeout_ms=10000)
                world.stop_recording()
                record = world.record()
            else:
                card.move({Axis.X: 8000, Axis.Y: -3000})  # both at once, not waiting
                record = sample_motion(card, Axis.X | Axis.Y, period_ms=10)
            print(f"moved in {record.times_us[-1] / 1000:.0f} ms;",
                  "positions:", card.motor_positions(Axis.X | Axis.Y))
    except KynError as error:
        print(f"first_move: {error}", file=sys.stderr)
        return 1

    try:
        from kynvarlex.plot import plot_record

        plot_record(record, options.output, title="X to 8000, Y to -3000")
        print("plot written to", options.output)
    except ImportError as error:
        print(f"no plot: {error}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
