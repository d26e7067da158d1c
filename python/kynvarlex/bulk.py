"""Streaming a long program into the card's bulk buffer.

The driver confirms each block with a count that its request declares one
byte wide, so a block of 256 bytes or more can never be confirmed by a driver
that writes only that byte. :func:`stream` therefore cuts a program into
blocks of at most 255 bytes, at the end of a command where it can, waits for
the bulk buffer to have room for each block, and reports its progress.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING, Callable, Iterable, Iterator, List, Optional, Union

from .constants import BULK_BLOCK_MAX, Result
from .errors import KynError

if TYPE_CHECKING:
    from .card import Card

__all__ = ["Progress", "blocks_of", "stream"]

#: Characters after which a block may end without cutting a command in two.
_COMMAND_ENDS = b";\n"


@dataclass(frozen=True)
class Progress:
    """Where a stream stands after a block was confirmed."""

    sent: int  # bytes confirmed so far
    total: int  # bytes of the whole program
    blocks: int  # blocks confirmed so far

    @property
    def fraction(self) -> float:
        return 1.0 if self.total == 0 else self.sent / self.total


def _program_bytes(program: Union[str, bytes, Iterable[str]]) -> bytes:
    if isinstance(program, bytes):
        return program
    if isinstance(program, str):
        return program.encode("ascii")
    return "".join(program).encode("ascii")


def blocks_of(program: bytes, block_size: int = BULK_BLOCK_MAX) -> Iterator[bytes]:
    """Cuts program into blocks of at most block_size bytes, each ending after a
    ";" or a newline when one lies in reach, else cut at block_size."""
    if not 1 <= block_size <= BULK_BLOCK_MAX:
        raise ValueError(f"block_size must be 1 to {BULK_BLOCK_MAX}, not {block_size}")
    start = 0
    while start < len(program):
        end = min(start + block_size, len(program))
        if end < len(program):
            cut = max(program.rfind(bytes([c]), start, end) for c in _COMMAND_ENDS)
            if cut >= start:
                end = cut + 1
        yield program[start:end]
        start = end


def stream(
    card: "Card",
    program: Union[str, bytes, Iterable[str]],
    *,
    block_size: int = BULK_BLOCK_MAX,
    progress: Optional[Callable[[Progress], None]] = None,
    space_timeout_ms: int = 10000,
    poll_ms: int = 10,
) -> int:
    """Sends program (a text, bytes, or command texts joined as they are) to the
    bulk buffer in confirmed blocks. Select the bulk buffer first
    (``card.select_buffer(Buffer.BULK, size)``).

    Before each block the free space is read; while it is smaller than the
    block the card is polled every poll_ms (a pause through the library, so
    virtual on the virtual card) for up to space_timeout_ms, then
    :class:`~kynvarlex.errors.KynTimeoutError` is raised. A block the driver
    does not wholly take raises :class:`~kynvarlex.errors.CommandFailedError`
    and nothing after it is sent. Returns the number of bytes sent.
    """
    data = _program_bytes(program)
    blocks: List[bytes] = list(blocks_of(data, block_size))
    sent = 0
    for number, block in enumerate(blocks, start=1):
        _wait_for_space(card, len(block), space_timeout_ms, poll_ms, sent)
        try:
            card.send_block(block)
        except KynError as error:
            error.text += f"; block {number} of {len(blocks)}, at byte {sent} of {len(data)}"
            raise
        sent += len(block)
        if progress is not None:
            progress(Progress(sent, len(data), number))
    return sent


def _wait_for_space(card: "Card", needed: int, timeout_ms: int, poll_ms: int, sent: int) -> None:
    waited = 0
    while card.bulk_free_space() < needed:
        if waited >= timeout_ms:
            raise KynError.for_code(
                "KYN_GetBigBufferFreeSpace",
                Result.TIMEOUT,
                f"the bulk buffer had no room for {needed} bytes within {timeout_ms} ms "
                f"(after {sent} bytes)",
            )
        card.wait(poll_ms)
        waited += poll_ms
