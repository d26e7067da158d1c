"""Streaming a long program into the bulk buffer in blocks the driver confirms."""

from __future__ import annotations

from typing import List

import pytest

from kynvarlex import Buffer, Progress, Request, sim
from kynvarlex.bulk import blocks_of
from kynvarlex.constants import SimValue
from kynvarlex.errors import CommandFailedError, KynTimeoutError

PROGRAM = "".join(f"AXMA{i * 37};GDID;" for i in range(400))  # about 6.8 kB


def bulk_blocks() -> List[bytes]:
    return [e.input for e in sim.trace() if e.code == Request.SEND_BULK_BLOCK]


def test_a_long_program_goes_in_confirmable_blocks_cut_after_commands(card) -> None:
    card.select_buffer(Buffer.BULK, 500000)
    seen: List[Progress] = []
    sent = card.stream(PROGRAM, progress=seen.append)
    blocks = bulk_blocks()
    assert sent == len(PROGRAM) and b"".join(blocks) == PROGRAM.encode()
    assert all(len(block) <= 255 for block in blocks)
    assert all(block.endswith(b";") for block in blocks), "no command is cut in two"
    assert [p.blocks for p in seen] == list(range(1, len(blocks) + 1))
    assert seen[-1].sent == seen[-1].total == len(PROGRAM) and seen[-1].fraction == 1.0
    # Each block is preceded by a look at the free space.
    steps = [s for s in sim.steps() if s.startswith(("bulk-", "send"))]
    assert steps[0] == 'send ";#BB500000;"'
    assert steps[1::2] == ["bulk-space"] * len(blocks)


def test_cutting_without_command_ends_and_bad_block_sizes() -> None:
    assert list(blocks_of(b"A" * 600)) == [b"A" * 255, b"A" * 255, b"A" * 90]
    assert list(blocks_of(b"AB;CD;EF", 4)) == [b"AB;", b"CD;", b"EF"]
    assert list(blocks_of(b"")) == []
    for size in (0, 256):
        with pytest.raises(ValueError, match="block_size"):
            list(blocks_of(b"AXST", size))


def test_a_block_the_driver_does_not_take_whole_stops_the_stream(both) -> None:
    virtual, card = both
    virtual.cap_bulk_accepted(100)
    with pytest.raises(CommandFailedError, match=r"accepted 100 of \d+ bytes\); block 1 of"):
        card.stream(PROGRAM)
    assert len(bulk_blocks()) == 1, "nothing is sent after a refused block"


def test_a_full_buffer_is_waited_for_on_the_clock_then_times_out(both) -> None:
    virtual, card = both
    virtual.set_value(SimValue.BULK_SPACE, 10)
    before = sim.clock_us()
    with pytest.raises(KynTimeoutError, match="no room for"):
        card.stream("AXMA1;GDID;" * 2, space_timeout_ms=50)
    assert sim.clock_us() - before == 50 * 1000
    assert bulk_blocks() == []

    # Room appears at the third look: the block goes then.
    looks: List[int] = []

    def room_at_third_look(request: sim.HookRequest) -> None:
        if request.code == Request.GET_BULK_SPACE:
            looks.append(request.code_index)
            if len(looks) == 3:
                virtual.set_value(SimValue.BULK_SPACE, 500000)

    virtual.set_hook(room_at_third_look)
    before = sim.clock_us()
    assert card.stream("AXMA1;GDID;") == 11
    assert len(bulk_blocks()) == 1 and len(looks) == 3
    assert sim.clock_us() - before == 2 * 10 * 1000
