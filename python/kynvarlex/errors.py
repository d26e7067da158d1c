"""The exceptions of the Pythonic layer, all rooted in :class:`KynError`."""

from __future__ import annotations

import os
from typing import Dict, List, Optional, Type

from .constants import Result

__all__ = [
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


class KynError(Exception):
    """A call of the library failed.

    ``code`` is the :class:`Result` the export returned (``None`` for failures
    that have no result code, such as a device that did not open), ``text`` the
    library's own sentence for it (``KynResultText``) and ``call`` the name of
    the export that failed.
    """

    #: False when the Python layer refused the arguments itself, so that the
    #: export was never called (the code is then the one the library would give).
    called = True

    def __init__(self, call: str, code: Optional[int] = None, text: str = "") -> None:
        self.call = call
        self.code: Optional[Result | int] = _as_result(code)
        self.text = text
        super().__init__(call, self.code, text)

    def __str__(self) -> str:
        if self.code is None:
            return f"{self.call}: {self.text}"
        name = self.code.name if isinstance(self.code, Result) else "unknown result"
        if not self.called:
            return f"{self.call} was not called ({name}): {self.text}"
        return f"{self.call} returned {int(self.code)} ({name}): {self.text}"

    @staticmethod
    def for_code(call: str, code: int, text: str) -> "KynError":
        """The exception of the right class for a result code."""
        return _BY_CODE.get(code, KynError)(call, code, text)


class CommandFailedError(KynError):
    """The driver did not take a whole text or block, or a request failed."""


class NoReplyError(KynError):
    """A query came back empty."""


class InvalidAxisError(KynError, ValueError):
    """An axis, axis mask or clear mask was refused."""


class KynTimeoutError(KynError, TimeoutError):
    """A blocking call ran out of time."""


class InvalidParameterError(KynError, ValueError):
    """A value, switch, level or size was out of its range."""


class InvalidBitError(KynError, ValueError):
    """An I/O bit index was outside 0 to 15."""


class OpenError(KynError, OSError):
    """The device did not open. ``errno`` is the system's reason, as for any
    ``OSError`` (``errno.EBUSY`` when another program holds the card,
    ``errno.ENOENT`` when there is no such card), or None when the system
    gave none; ``strerror`` says it in words."""

    def __init__(self, call: str, text: str = "", number: Optional[int] = None) -> None:
        super().__init__(call, None, text)
        self.errno = number or None
        self.strerror = os.strerror(number) if number else None


class ClosedError(KynError):
    """A call on a card that has been closed."""


class HookError(KynError):
    """A virtual card's hook raised; the original exception is the cause."""


class LibraryNotFoundError(KynError, OSError):
    """The shared library was not found or did not load.

    ``looked_at`` lists every file and loader name tried.
    """

    def __init__(self, message: str, looked_at: List[str]) -> None:
        self.looked_at = list(looked_at)
        details = "".join(f"\n  {place}" for place in self.looked_at)
        super().__init__("load", None, message + ("; looked at:" + details if details else ""))


_BY_CODE: Dict[int, Type[KynError]] = {
    Result.COMMAND_FAILED: CommandFailedError,
    Result.NO_REPLY: NoReplyError,
    Result.INVALID_AXIS: InvalidAxisError,
    Result.TIMEOUT: KynTimeoutError,
    Result.INVALID_PARAMETER: InvalidParameterError,
    Result.INVALID_BIT: InvalidBitError,
}


def _as_result(code: Optional[int]) -> Optional[Result | int]:
    if code is None:
        return None
    try:
        return Result(code)
    except ValueError:
        return int(code)
