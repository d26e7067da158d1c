"""kynctl's recording read back by the Python package's record reader, the
one the plots use: the same columns as the virtual card's own record.

Usage: read_record.py KYNCTL WORK_DIR (with the package on PYTHONPATH)
"""

import pathlib
import subprocess
import sys

from kynvarlex.constants import Axis
from kynvarlex.record import Record


def main() -> int:
    kynctl, work = sys.argv[1], pathlib.Path(sys.argv[2])
    work.mkdir(parents=True, exist_ok=True)
    csv = work / "moves.csv"
    script = "move X,Y 500 -500\nrecord X,Y --interval 20 --for 0.2 -o {}\n".format(csv)
    run = subprocess.run([kynctl, "--sim", "--virtual-clock", "script", "-"], input=script,
                         capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stderr
    record = Record.from_csv(csv)
    assert list(record.axes) == [Axis.X, Axis.Y], record.axes
    assert record.times_us == list(range(0, 200000, 20000)), record.times_us
    x, y = record.axes[Axis.X], record.axes[Axis.Y]
    # Both axes leave 0, arrive at their targets, and only then report done.
    assert x.motor[0] == 0 and x.motor[-1] == 500, x.motor
    assert y.motor[0] == 0 and y.motor[-1] == -500, y.motor
    assert not x.done[0] and x.done[-1] and not y.done[0] and y.done[-1]
    # The velocity is the motion's, from the positions (none in the first sample), not the
    # velocity setting: it rises from rest and falls back, and is 0 once X stands still.
    assert x.velocity[0] is None, x.velocity
    moving = [v for v, done in zip(x.velocity[1:], x.done[1:]) if not done]
    assert moving and all(v > 0 for v in moving), x.velocity
    assert len(set(moving)) > 2 and max(moving) < 25000, x.velocity
    assert x.velocity[-1] == 0 and y.velocity[-1] == 0, (x.velocity, y.velocity)
    print("read {} samples of X and Y from kynctl's recording".format(len(record)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
