"""Kynvarlex: the ten-axis motion controller card from Python.

Two layers over the C library, both loading ``kynvarlex`` (or, on request,
the virtual-card library ``kynvarlex-sim``) through ctypes:

- :mod:`kynvarlex.raw`: every export with its exact argument and result
  types; result codes come back as integers.
- :class:`Card` and friends: a context manager per opened controller, axes as
  :class:`Axis` flags, results as :class:`Result`, failures as
  :class:`KynError`, readbacks as dicts keyed by axis.

:mod:`kynvarlex.sim` drives the virtual card, :mod:`kynvarlex.plot` draws a
record of samples (with matplotlib, which is optional).
"""

from ._loader import load_library
from ._version import __version__
from .bulk import Progress
from .card import Card, library_version, result_text, wait
from .constants import (
    AXES,
    AXIS_COUNT,
    BULK_BLOCK_MAX,
    Axis,
    AxisStatus,
    Buffer,
    EncoderStatus,
    Request,
    Result,
    axes_of,
)
from .errors import (
    ClosedError,
    CommandFailedError,
    HookError,
    InvalidAxisError,
    InvalidBitError,
    InvalidParameterError,
    KynError,
    KynTimeoutError,
    LibraryNotFoundError,
    NoReplyError,
    OpenError,
)

__all__ = [
    "__version__",
    "load_library",
    "Card",
    "Progress",
    "library_version",
    "result_text",
    "wait",
    "AXES",
    "AXIS_COUNT",
    "BULK_BLOCK_MAX",
    "Axis",
    "AxisStatus",
    "Buffer",
    "EncoderStatus",
    "Request",
    "Result",
    "axes_of",
    "KynError",
    "CommandFailedError",
    "NoReplyError",
    "InvalidAxisError",
    "KynTimeoutError",
    "InvalidParameterError",
    "InvalidBitError",
    "OpenError",
    "ClosedError",
    "HookError",
    "LibraryNotFoundError",
]
