"""The constants of the C headers as Python enumerations.

Values are written once here; the test suite compiles them against the
headers, so a changed value in C fails the tests rather than drifting.
"""

from __future__ import annotations

import enum
from typing import Dict, Iterable, Iterator, Tuple, Union

__all__ = [
    "Result",
    "Axis",
    "AXES",
    "AXIS_COUNT",
    "REPLY_SIZE",
    "DRIVER_VERSION_SIZE",
    "DEVICE_NAME_MAX",
    "AxisStatus",
    "EncoderStatus",
    "Buffer",
    "Request",
    "Register",
    "FlagWord",
    "SimValue",
    "EventKind",
    "ControllerFlag",
    "ReplayState",
    "SIM_ALWAYS",
    "SIM_MEMORY_SIZE",
    "BULK_BLOCK_MAX",
    "axes_of",
]

AXIS_COUNT = 10
REPLY_SIZE = 128
DRIVER_VERSION_SIZE = 80
DEVICE_NAME_MAX = 59
SIM_ALWAYS = -1
SIM_MEMORY_SIZE = 16384
#: The largest bulk block the driver's one-byte accepted count can confirm.
BULK_BLOCK_MAX = 255


class Result(enum.IntEnum):
    """KynResultCode: what almost every export returns."""

    SUCCESS = 0
    COMMAND_FAILED = 1
    NO_REPLY = 2
    INVALID_AXIS = 3
    TIMEOUT = 4
    INVALID_PARAMETER = 5
    INVALID_BIT = 6


class Axis(enum.IntFlag):
    """The ten axes as bits (the order is not alphabetical), and sets of them."""

    X = 1
    Y = 2
    Z = 4
    T = 8
    U = 16
    V = 32
    R = 64
    S = 128
    W = 256
    K = 512
    ALL = 1023

    @property
    def letter(self) -> str:
        """The axis letter of a single axis ("Y")."""
        if self not in _LETTERS:
            raise ValueError(f"{self!r} is not a single axis")
        return _LETTERS[self]

    @property
    def index(self) -> int:
        """The slot of a single axis in a ten-value array (X 0 ... K 9)."""
        return AXES.index(self)

    @classmethod
    def parse(cls, letters: Union[str, int, "Axis"]) -> "Axis":
        """An axis set from letters ("XZ", "y") or from a mask."""
        if isinstance(letters, int):
            return cls(letters)
        mask = cls(0)
        for letter in letters.upper():
            if letter in ", ":
                continue
            try:
                mask |= cls[letter]
            except KeyError:
                raise ValueError(f"{letter!r} is not an axis letter (one of XYZTUVRSWK)") from None
        return mask


#: The ten single axes in slot order.
AXES: Tuple[Axis, ...] = (
    Axis.X, Axis.Y, Axis.Z, Axis.T, Axis.U, Axis.V, Axis.R, Axis.S, Axis.W, Axis.K,
)
_LETTERS: Dict[Axis, str] = {axis: str(axis.name) for axis in AXES}


def axes_of(mask: int) -> Iterator[Axis]:
    """The single axes of a mask, in slot order."""
    for axis in AXES:
        if mask & axis:
            yield axis


def mask_of(axes: Iterable[int]) -> int:
    mask = 0
    for axis in axes:
        mask |= int(axis)
    return mask


class AxisStatus(enum.IntFlag):
    """The word of GetKynAxisFlags."""

    REVERSE = 1  # the axis status reply starts with "M"
    DONE = 2
    LIMIT = 4
    HOME = 8  # the fourth character of the reply is "H"


class EncoderStatus(enum.IntFlag):
    """The word of GetKynEncoderFlags: reply letters and the slip flag."""

    FIRST_E = 1  # the reply's first character is "E"
    SECOND_E = 2  # its second character is "E"
    SLIP = 4
    FOURTH_P = 8  # its fourth character is "P"
    FIFTH_H = 16  # its fifth character is "H"


class Buffer(enum.IntEnum):
    """Which buffer takes commands (KYN_SetCommandBuffer, KYN_GetCommandBufferSelection)."""

    BULK = 0
    ORDINARY = 1


class Request(enum.IntEnum):
    """The card driver's request codes."""

    SEND_COMMAND = 0x830020C0
    SEND_QUERY = 0x830020C4
    GET_DRIVER_VERSION = 0x830020DC
    READ_POSITIONS = 0x83002198
    READ_REGISTERS = 0x8300220C
    WRITE_REGISTERS = 0x83002210
    GET_COMMAND_SPACE = 0x8300221C
    GET_BULK_SPACE = 0x8300224C
    SEND_BULK_BLOCK = 0x83002250
    GET_BUFFER_SELECTION = 0x83002254
    GET_CONTROLLER_FLAGS = 0x830022C0
    GET_DONE_FLAGS = 0x830022C4
    GET_LIMIT_FLAGS = 0x830022C8
    GET_SLIP_FLAGS = 0x830022CC
    CLEAR_CONTROLLER_FLAGS = 0x830022D0
    CLEAR_DONE_FLAGS = 0x830022D4
    CLEAR_LIMIT_FLAGS = 0x830022D8
    CLEAR_SLIP_FLAGS = 0x830022DC


class Register(enum.IntEnum):
    """Byte offsets of the card's shared memory."""

    LIMIT_INPUTS = 64
    HOME_INPUTS = 68
    STATE = 72
    CONTROL = 76
    ABS_ENCODERS = 13600


class FlagWord(enum.IntEnum):
    """The four flag words of the driver (KynSimFlagWord)."""

    CONTROLLER = 0
    DONE = 1
    LIMIT = 2
    SLIP = 3


class SimValue(enum.IntEnum):
    """The single values the virtual card's driver reports (KynSimValue)."""

    COMMAND_SPACE = 0
    BULK_SPACE = 1
    BUFFER_SELECTION = 2


class ControllerFlag(enum.IntFlag):
    """Bits the virtual card's controller sets in the controller flags word."""

    TEXT_REFUSED = 1  # a command text was refused whole
    QUERY_REFUSED = 2  # a query was not understood and got no reply
    BULK_OVERFLOW = 4  # a text or block did not fit the bulk buffer
    PROGRAM_HALTED = 8  # a bad text stopped the bulk program


class ReplayState(enum.IntEnum):
    """Where a virtual card's replay of a trace file stands (KynSimReplayState)."""

    OFF = 0  # none loaded, or the load failed
    RUNNING = 1  # requests so far as recorded, more to come
    DONE = 2  # every recorded request came, as recorded
    STOPPED = 3  # stopped at a difference


class EventKind(enum.IntEnum):
    """Kinds of trace events (KynSimEventKind)."""

    REQUEST = 1
    PAUSE = 2
