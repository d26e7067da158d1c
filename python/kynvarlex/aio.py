"""Waits that do not block the event loop: the card's blocking families for asyncio.

``kynvarlex.aio.Card`` is a :class:`kynvarlex.Card` whose waits are coroutines:

.. code-block:: python

    async with aio.Card("sim0", sim=True) as card:
        await card.move_abs(Axis.Y, 1000, timeout_ms=5000)
        await asyncio.gather(*(card.move_abs(a, 1000, timeout_ms=5000) for a in AXES))

Each wait runs the C Wait form's protocol with the same texts: the done flag is
cleared and the text sent (the export without ``Wait``), then the done flags
are read every 10 ms, awaiting between the reads, until every axis waited for
is done or the budget is spent; the limit searches send their jog and make the
status query "QA" every 100 ms. A time-out raises :class:`KynTimeoutError`
after the same requests, pauses and stop ("ST" for homing and limit searches,
none for moves) as the C form. Cancelling the task stops the axes waited for:
the moves send each axis's "AXST", homing and limit searches the "ST" of their
time-out; then :class:`asyncio.CancelledError` propagates.

On the virtual card's virtual clock the pauses advance the card's clock, not
the wall clock: the clock moves only when every wait in progress on the event
loop is paused, to the earliest end of a pause (one ``KynWait`` of the
virtual-card library), so waits that run at the same time share the card's
time and ten concurrent moves take the card time of the longest. Everything
else (readbacks, settings, sends) is the :class:`kynvarlex.Card` method of the
same name, called directly: those calls do not wait.
"""

from __future__ import annotations

import asyncio
import ctypes
import weakref
from typing import Any, Awaitable, Callable, Dict, List, Mapping, Optional, Sequence, Union

from .card import Card as _SyncCard
from .card import result_text
from .constants import AXES, AXIS_COUNT, REPLY_SIZE, Axis, Result
from .errors import KynError
from .raw import Library

__all__ = ["Card"]

_DONE_POLL_MS = 10
_LIMIT_POLL_MS = 100
_LIMIT_VELOCITY_MAX = 4000000
_LETTERS = "XYZTUVRSWK"
# Loop iterations a paused set of waits must stay unchanged before the clock
# moves, so that waits started together (gather, create_task in a row) all
# join before the first step of card time.
_SETTLE_HOPS = 3
_I32x10 = ctypes.c_int32 * AXIS_COUNT


def _fits_i32(*values: int) -> bool:
    return all(-(1 << 31) <= int(v) < (1 << 31) for v in values)


class _WallClock:
    """Pauses on the wall clock: asyncio's timers, no thread waits."""

    def join(self) -> None:
        pass

    def leave(self) -> None:
        pass

    async def sleep(self, ms: int) -> None:
        await asyncio.sleep(ms / 1000)


_WALL = _WallClock()


class _VirtualTime:
    """The virtual card's clock shared by the waits of one event loop.

    A wait joins when it starts and leaves when it ends. When every joined wait
    is paused, and has stayed so for a few loop iterations, the clock is
    advanced to the earliest end of a pause and the waits whose pauses have
    ended go on.
    """

    def __init__(self, loop: asyncio.AbstractEventLoop, library: Library) -> None:
        self._loop = loop
        self._lib = library
        self._participants = 0
        self._sleepers: List[List[Any]] = []  # [wake_us, future]
        self._generation = 0
        self._pending = False

    def join(self) -> None:
        self._participants += 1
        self._generation += 1

    def leave(self) -> None:
        self._participants -= 1
        self._generation += 1
        self._schedule()

    async def sleep(self, ms: int) -> None:
        future = self._loop.create_future()
        entry = [self._lib.KynSimClockMicros() + max(ms, 0) * 1000, future]
        self._sleepers.append(entry)
        self._generation += 1
        self._schedule()
        try:
            await future
        except asyncio.CancelledError:
            if entry in self._sleepers:
                self._sleepers.remove(entry)
                self._generation += 1
            raise

    def _all_paused(self) -> bool:
        return bool(self._sleepers) and len(self._sleepers) >= self._participants

    def _schedule(self) -> None:
        if not self._pending and self._all_paused():
            self._pending = True
            self._loop.call_soon(self._settle, self._generation, 0)

    def _settle(self, seen: int, hops: int) -> None:
        if not self._all_paused():
            self._pending = False
            return
        if self._generation != seen:
            self._loop.call_soon(self._settle, self._generation, 0)
            return
        if hops < _SETTLE_HOPS:
            self._loop.call_soon(self._settle, seen, hops + 1)
            return
        self._pending = False
        self._advance()

    def _advance(self) -> None:
        earliest = min(wake for wake, _ in self._sleepers)
        now = self._lib.KynSimClockMicros()
        if earliest > now:
            self._lib.KynWait(min(-(-(earliest - now) // 1000), 3600000))
            now = self._lib.KynSimClockMicros()
        due = [entry for entry in self._sleepers if entry[0] <= now]
        self._sleepers = [entry for entry in self._sleepers if entry[0] > now]
        self._generation += 1
        for _, future in due:
            if not future.done():
                future.set_result(None)


_clocks: "weakref.WeakKeyDictionary[asyncio.AbstractEventLoop, Dict[str, _VirtualTime]]" = (
    weakref.WeakKeyDictionary()
)


def _clock_for(library: Library) -> Union[_WallClock, _VirtualTime]:
    if not library.is_sim or not library.KynSimClockIsVirtual():
        return _WALL
    loop = asyncio.get_running_loop()
    per_loop = _clocks.setdefault(loop, {})
    clock = per_loop.get(library.path)
    if clock is None:
        clock = per_loop[library.path] = _VirtualTime(loop, library)
    return clock


class Card:
    """An opened controller whose waits are coroutines; ``async with`` closes it.

    ``Card("Kyn0")``, ``Card("sim0", sim=True)`` or ``Card(card)`` for a
    :class:`kynvarlex.Card` already open. Every attribute that is not a wait
    below is the synchronous card's (``card.motor_positions()``, ``card.stop()``).
    """

    def __init__(
        self,
        name: Union[str, _SyncCard] = "Kyn0",
        *,
        sim: Optional[bool] = None,
        library: Optional[Library] = None,
    ) -> None:
        self.card = name if isinstance(name, _SyncCard) else _SyncCard(name, sim=sim, library=library)
        self._lib = self.card.library

    async def __aenter__(self) -> "Card":
        return self

    async def __aexit__(self, *exc: object) -> None:
        self.card.close()

    def __enter__(self) -> "Card":
        return self

    def __exit__(self, *exc: object) -> None:
        self.card.close()

    def close(self) -> None:
        self.card.close()

    def __getattr__(self, name: str) -> Any:
        return getattr(self.card, name)

    def __repr__(self) -> str:
        return f"<kynvarlex.aio.Card {self.card.name!r} {'closed' if self.card.closed else 'open'}>"

    # ---- plumbing --------------------------------------------------------------

    @property
    def _handle(self) -> ctypes.c_void_p:
        handle = self.card.handle
        if handle is None:
            from .errors import ClosedError

            raise ClosedError("aio", None, f"the card {self.card.name!r} is closed")
        return ctypes.c_void_p(handle)

    def _fail(self, code: int, call: str) -> KynError:
        return KynError.for_code(call, code, result_text(code, self._lib))

    def _check(self, code: int, call: str) -> None:
        if code:
            raise self._fail(code, call)

    def _range(self, call: str, *values: int) -> None:
        if not _fits_i32(*values):
            raise KynError.for_code(
                call,
                Result.INVALID_PARAMETER,
                f"the arguments {', '.join(str(int(v)) for v in values)} do not all fit the "
                "32-bit arguments of the call; nothing was sent",
            )

    async def _run(self, body: Callable[[Any], Awaitable[None]]) -> None:
        clock = _clock_for(self._lib)
        clock.join()
        try:
            await body(clock)
        finally:
            clock.leave()

    def _stop_each(self, mask: int) -> None:
        handle = self._handle
        for axis in AXES:
            if mask & axis:
                self._lib.StopKynAxis(handle, int(axis))

    def _send_stop(self) -> None:
        # The stop of the home and limit-search forms' time-out: the controller
        # applies it to the axis addressed last.
        self._lib.SendKynTextCommand(self._handle, b"ST")

    async def _wait_done(
        self,
        clock: Any,
        mask: int,
        timeout_ms: int,
        call: str,
        on_timeout: Optional[Callable[[], None]],
        on_cancel: Optional[Callable[[], None]],
    ) -> None:
        budget = timeout_ms
        word = ctypes.c_uint32()
        while True:
            word.value = 0
            self._lib.GetAllKynDoneFlags(self._handle, ctypes.byref(word))
            if word.value & mask == mask:
                if budget > 0:
                    return
                break
            try:
                await clock.sleep(_DONE_POLL_MS)
            except asyncio.CancelledError:
                if on_cancel is not None:
                    on_cancel()
                raise
            budget -= _DONE_POLL_MS
            if budget <= 0:
                break
        if on_timeout is not None:
            on_timeout()
        raise self._fail(Result.TIMEOUT, call)

    # ---- the waits --------------------------------------------------------------

    async def move_abs(self, axis: int, position: int, timeout_ms: Optional[int] = None) -> None:
        """Moves one axis to position and awaits its done flag (MoveKynAxisAbsWait)."""
        await self._single("MoveKynAxisAbs", axis, position, timeout_ms)

    async def move_rel(self, axis: int, distance: int, timeout_ms: Optional[int] = None) -> None:
        """Moves one axis by distance and awaits its done flag (MoveKynAxisRelWait)."""
        await self._single("MoveKynAxisRel", axis, distance, timeout_ms)

    async def _single(self, export: str, axis: int, value: int, timeout_ms: Optional[int]) -> None:
        call = export + "Wait"
        timeout_ms = _budget(timeout_ms)
        self._range(call, axis, value, timeout_ms)

        async def body(clock: Any) -> None:
            self._check(getattr(self._lib, export)(self._handle, axis, value), call)
            await self._wait_done(clock, axis, timeout_ms, call, None, lambda: self._stop_each(axis))

        await self._run(body)

    async def move(
        self,
        targets: Union[Mapping[int, int], Sequence[int]],
        *,
        axes: Optional[int] = None,
        relative: bool = False,
        linear: bool = False,
        mt: bool = False,
        timeout_ms: Optional[int] = None,
    ) -> None:
        """Moves several axes (``{Axis.X: 100, Axis.Z: 300}``, or ten values and a
        mask) and awaits every axis of the mask, as the multi-axis Wait forms do."""
        mask, values = _masked_values(targets, axes)
        export = "MoveKyn{}{}{}".format(
            "Linear" if linear else "Independent", "Rel" if relative else "Abs", "Mt" if mt else ""
        )
        call = export + "Wait"
        timeout_ms = _budget(timeout_ms)
        self._range(call, timeout_ms)
        if mask >> 32 or mask < 0:
            raise self._fail(Result.INVALID_AXIS, call)

        async def body(clock: Any) -> None:
            self._check(getattr(self._lib, export)(self._handle, mask, values), call)
            await self._wait_done(clock, mask, timeout_ms, call, None, lambda: self._stop_each(mask))

        await self._run(body)

    async def home(
        self,
        axis: int,
        position: int = 0,
        *,
        reverse: bool = False,
        switch: bool = False,
        timeout_ms: Optional[int] = None,
    ) -> None:
        """Homes one axis and awaits it (the HomeKynAxis...Wait forms); on a
        time-out, and when cancelled, sends "ST"."""
        export = "HomeKynAxis{}Use{}".format("Rev" if reverse else "Fwd", "Switch" if switch else "Encoder")
        call = export + "Wait"
        timeout_ms = _budget(timeout_ms)
        self._range(call, axis, position, timeout_ms)

        async def body(clock: Any) -> None:
            self._check(getattr(self._lib, export)(self._handle, axis, position), call)
            await self._wait_done(clock, axis, timeout_ms, call, self._send_stop, self._send_stop)

        await self._run(body)

    async def find_limit(self, axis: int, velocity: int, timeout_ms: int, *, reverse: bool = False) -> None:
        """Jogs to the forward (or reverse) limit and awaits it, polling "QA"
        every 100 ms (FindKynAxisFwdLimit, FindKynAxisRevLimit); on a time-out,
        and when cancelled, sends "ST"."""
        call = "FindKynAxisRevLimit" if reverse else "FindKynAxisFwdLimit"
        self._range(call, axis, velocity, timeout_ms)
        if axis not in _SINGLE_AXES:
            raise self._fail(Result.INVALID_AXIS, call)
        if not 1 <= velocity <= _LIMIT_VELOCITY_MAX:
            raise self._fail(Result.INVALID_PARAMETER, call)
        letter = _LETTERS[int(axis).bit_length() - 1]
        text = f"A{letter}LNJG{'-' if reverse else ''}{int(velocity)};".encode("ascii")
        wanted = b"M" if reverse else b"P"

        async def body(clock: Any) -> None:
            self._check(self._lib.SendKynTextCommand(self._handle, text), call)
            reply = ctypes.create_string_buffer(REPLY_SIZE)
            budget = timeout_ms
            while True:
                try:
                    await clock.sleep(_LIMIT_POLL_MS)
                except asyncio.CancelledError:
                    self._send_stop()
                    raise
                self._lib.SendKynQueryCommand(self._handle, b"QA", reply)
                at_limit = reply.raw[0:1] == wanted and reply.raw[2:3] == b"L"
                if at_limit and budget > 0:
                    return
                if at_limit:
                    break
                budget -= _LIMIT_POLL_MS
                if budget <= 0:
                    break
            self._send_stop()
            raise self._fail(Result.TIMEOUT, call)

        await self._run(body)

    async def wait_done(self, axes: int, timeout_ms: Optional[int] = None) -> None:
        """Awaits the done flags of every axis of a mask (1 to 1023), clearing and
        sending nothing: the poll of the Wait forms alone. Cancelling sends nothing."""
        timeout_ms = _budget(timeout_ms)
        self._range("wait_done", timeout_ms)
        if not 1 <= int(axes) <= int(Axis.ALL):
            raise self._fail(Result.INVALID_AXIS, "wait_done")

        async def body(clock: Any) -> None:
            await self._wait_done(clock, int(axes), timeout_ms, "wait_done", None, None)

        await self._run(body)


_SINGLE_AXES = frozenset(int(a) for a in AXES)
_LONGEST_MS = (1 << 31) - 1


def _budget(timeout_ms: Optional[int]) -> int:
    """No time-out is the longest the C forms take: 2147483647 ms, about 24.8 days."""
    return _LONGEST_MS if timeout_ms is None else timeout_ms


def _masked_values(targets: Union[Mapping[int, int], Sequence[int]], axes: Optional[int]) -> Any:
    values = _I32x10()
    if isinstance(targets, Mapping):
        mask = 0
        for axis, value in targets.items():
            if int(axis) not in _SINGLE_AXES:
                raise ValueError(f"{axis!r} is not one axis")
            if not _fits_i32(value):
                raise KynError.for_code("move", Result.INVALID_PARAMETER, f"{value} does not fit 32 bits")
            mask |= int(axis)
            values[int(axis).bit_length() - 1] = value
        return (mask if axes is None else int(axes)), values
    if len(targets) != AXIS_COUNT:
        raise ValueError(f"ten values, X to K, are needed; got {len(targets)}")
    if axes is None:
        raise ValueError("ten values need the mask of the axes to move (axes=)")
    for index, value in enumerate(targets):
        if not _fits_i32(value):
            raise KynError.for_code("move", Result.INVALID_PARAMETER, f"{value} does not fit 32 bits")
        values[index] = value
    return int(axes), values

