"""kynvarlex.aio on the virtual card: waits that share the card's virtual clock,
cancellation that stops the axes waited for, and time-outs that leave the same
result and trace as the C Wait forms."""

from __future__ import annotations

import asyncio
from typing import Awaitable, Callable, List, Optional, Tuple

import pytest

from kynvarlex import AXES, Axis, Card, KynError, aio, sim
from kynvarlex.constants import Result

pytestmark = pytest.mark.asyncio
LONG = 60000


@pytest.fixture
def world(controller: sim.VirtualCard):
    """A card with its controller on the virtual clock, and a way to start again."""

    def fresh() -> aio.Card:
        sim.reset(controller.library)
        sim.use_virtual_clock(True, controller.library)
        card = aio.Card(controller.name, library=controller.library)
        sim.trace_clear(controller.library)
        return card

    return fresh


def _clock(card: aio.Card) -> int:
    return sim.clock_us(card.library)


async def test_ten_concurrent_moves_take_the_card_time_of_the_longest(world) -> None:
    card = world()
    await card.move_abs(Axis.K, 10000, timeout_ms=LONG)
    longest = _clock(card)
    assert longest == 650_000
    card.close()

    async with world() as card:
        await asyncio.gather(*(card.move_abs(a, 1000 * (i + 1), timeout_ms=LONG) for i, a in enumerate(AXES)))
        assert _clock(card) == longest
        assert list(card.motor_positions().values()) == [1000 * i for i in range(1, 11)]
    assert card.closed


async def test_waits_of_every_family_share_the_clock(world) -> None:
    waits: List[Callable[[aio.Card], Awaitable[None]]] = [
        lambda c: c.move({Axis.X: 1000, Axis.Y: 2000}, linear=True, timeout_ms=LONG),
        lambda c: c.move_rel(Axis.Z, -1000, timeout_ms=LONG),
        lambda c: c.home(Axis.T, 0, switch=True, timeout_ms=LONG),
        lambda c: c.find_limit(Axis.U, 400000, LONG, reverse=True),
    ]
    alone = []
    for wait in waits:
        card = world()
        await wait(card)
        alone.append(_clock(card))
        card.close()
    with world() as card:
        await asyncio.gather(*(wait(card) for wait in waits))
        # The limit search's queries pause 5 ms inside the call: up to one poll out of step.
        assert max(alone) <= _clock(card) <= max(alone) + 10_000
        assert card.motor_position(Axis.Y) == 2000 and card.motor_position(Axis.Z) == -1000
        assert card.limit_flags() & Axis.U


async def test_a_cancelled_move_sends_the_stop_and_leaves_the_axis_at_rest(world) -> None:
    with world() as card:
        move = asyncio.ensure_future(card.move_abs(Axis.X, 100000, timeout_ms=LONG))
        with pytest.raises(KynError) as waited:  # 0.5 s of card time while X moves
            await card.wait_done(Axis.Y, 500)
        assert waited.value.code == Result.TIMEOUT
        move.cancel()
        with pytest.raises(asyncio.CancelledError):
            await move
        assert sim.sent_texts(library=card.library) == ["AXMA100000;GDID", "AXST"]
        stopped = card.motor_position(Axis.X)
        assert 0 < stopped < 100000
        card.wait(1000)
        at_rest = card.motor_position(Axis.X)
        card.wait(1000)
        assert card.motor_position(Axis.X) == at_rest


async def test_a_cancelled_homing_sends_the_stop_of_its_time_out(world) -> None:
    with world() as card:
        await card.move_abs(Axis.Y, 200000, timeout_ms=LONG)
        sim.trace_clear(card.library)
        home = asyncio.ensure_future(card.home(Axis.Y, 0, reverse=True, switch=True, timeout_ms=LONG))
        await asyncio.sleep(0)  # let it start: sent, and paused
        home.cancel()
        with pytest.raises(asyncio.CancelledError):
            await home
        assert sim.sent_texts(library=card.library) == ["AYHSHR0;ID", "ST"]


_T = 55
# A C Wait form (on kynvarlex.Card) and its awaited form, each on a fresh card.
PAIRS: List[Tuple[str, Callable[[Card], None], Callable[[aio.Card], Awaitable[None]]]] = [
    ("move", lambda c: c.move_abs(Axis.X, 100000, timeout_ms=_T), lambda c: c.move_abs(Axis.X, 100000, timeout_ms=_T)),
    ("move-0", lambda c: c.move_abs(Axis.X, 100000, timeout_ms=0), lambda c: c.move_abs(Axis.X, 100000, timeout_ms=0)),
    ("move-rel", lambda c: c.move_rel(Axis.Y, -100000, timeout_ms=_T), lambda c: c.move_rel(Axis.Y, -100000, timeout_ms=_T)),
    ("multi-mt-rel", lambda c: c.move({Axis.X: 1, Axis.K: 90000}, relative=True, mt=True, timeout_ms=_T),
     lambda c: c.move({Axis.X: 1, Axis.K: 90000}, relative=True, mt=True, timeout_ms=_T)),
    ("home", lambda c: c.home(Axis.Z, 5, reverse=True, timeout_ms=_T), lambda c: c.home(Axis.Z, 5, reverse=True, timeout_ms=_T)),
    ("limit", lambda c: c.find_limit(Axis.V, 1000, 250), lambda c: c.find_limit(Axis.V, 1000, 250)),
    ("limit-0", lambda c: c.find_limit(Axis.V, 1000, 0, reverse=True), lambda c: c.find_limit(Axis.V, 1000, 0, reverse=True)),
    ("move-done", lambda c: c.move_abs(Axis.X, 1000, timeout_ms=LONG), lambda c: c.move_abs(Axis.X, 1000, timeout_ms=LONG)),
    ("limit-found", lambda c: c.find_limit(Axis.W, 4000000, LONG), lambda c: c.find_limit(Axis.W, 4000000, LONG)),
    ("bad-axis", lambda c: c.find_limit(Axis.X | Axis.Y, 0, _T), lambda c: c.find_limit(Axis.X | Axis.Y, 0, _T)),
    ("bad-velocity", lambda c: c.find_limit(Axis.X, 0, _T), lambda c: c.find_limit(Axis.X, 0, _T)),
    ("bad-position", lambda c: c.move_abs(Axis.X, -(2**31), timeout_ms=_T), lambda c: c.move_abs(Axis.X, -(2**31), timeout_ms=_T)),
]


def _outcome(error: Optional[BaseException]) -> Optional[Tuple[int, str]]:
    return None if error is None else (int(error.code), error.call)  # type: ignore[attr-defined]


@pytest.mark.parametrize("blocking, awaited", [p[1:] for p in PAIRS], ids=[p[0] for p in PAIRS])
async def test_an_awaited_wait_gives_the_result_and_trace_of_the_c_form(world, blocking, awaited) -> None:
    with world() as card:
        try:
            blocking(card.card)
            expected = None
        except KynError as error:
            expected = _outcome(error)
        expected_steps = sim.steps(library=card.library)
    with world() as card:
        try:
            await awaited(card)
            got = None
        except KynError as error:
            got = _outcome(error)
        assert got == expected
        assert sim.steps(library=card.library) == expected_steps


async def test_on_the_wall_clock_a_move_polls_every_10_ms_without_blocking(world) -> None:
    with world() as card:
        sim.use_virtual_clock(False, card.library)
        try:
            ticks = 0

            async def ticker() -> None:
                nonlocal ticks
                while True:
                    await asyncio.sleep(0.005)
                    ticks += 1

            beat = asyncio.ensure_future(ticker())
            await card.move_abs(Axis.X, 1000, timeout_ms=5000)
            beat.cancel()
            assert card.motor_position(Axis.X) == 1000
            reads = [e for e in sim.trace(library=card.library) if e.step == "read-done"]
            assert 2 <= len(reads) <= 22
            assert all(b.time_us - a.time_us >= 9000 for a, b in zip(reads, reads[1:]))
            assert ticks >= 10, "the event loop ran while the axis moved"
        finally:
            sim.use_virtual_clock(True, card.library)


async def test_the_sync_calls_pass_through_and_bad_arguments_are_refused(world) -> None:
    with world() as card:
        card.send("AXMA5;GDID")
        await card.wait_done(Axis.X, 1000)
        assert card.motor_position(Axis.X) == 5
        with pytest.raises(KynError) as refused:
            await card.move_abs(Axis.X, 2**32, timeout_ms=10)
        assert refused.value.code == Result.INVALID_PARAMETER and sim.sent_texts(library=card.library) == ["AXMA5;GDID"]
        with pytest.raises(ValueError):
            await card.move([1, 2, 3], axes=Axis.X, timeout_ms=10)
        with pytest.raises(KynError) as no_axes:
            await card.wait_done(0, 10)
        assert no_axes.value.code == Result.INVALID_AXIS
        await card.move_abs(Axis.Y, 300)  # without a time-out: the longest the C form takes
        assert card.motor_position(Axis.Y) == 300
    with pytest.raises(KynError):
        await card.move_abs(Axis.X, 1, timeout_ms=10)
