"""The virtual card from Python: hooks, the trace, the clock, scripted state."""

from __future__ import annotations

import ctypes
import gc
import subprocess
import sys
import textwrap

import pytest

from kynvarlex import Axis, HookError, KynError, sim
from kynvarlex.constants import EventKind, FlagWord, Register, Request, SimValue
from kynvarlex.errors import CommandFailedError, KynTimeoutError


def test_a_hook_that_raises_does_not_crash_and_is_reported_by_the_call(both) -> None:
    virtual, card = both
    calls = []

    def broken(request: sim.HookRequest) -> None:
        calls.append(request.code)
        raise RuntimeError("boom in the hook")

    virtual.set_hook(broken)
    with pytest.raises(HookError, match="boom in the hook") as raised:
        card.set_velocity(Axis.X, 1000)
    assert isinstance(raised.value.__cause__, RuntimeError)
    assert raised.value.call == "SetKynAxisVelocity"
    # The card answered as if the hook had returned: the text was taken whole.
    assert sim.trace()[-1].output == bytes([len("AXVL1000;")])
    assert calls == [Request.SEND_COMMAND]

    virtual.set_hook(None)
    card.set_velocity(Axis.X, 1000)  # nothing left over from the hook
    sim.raise_hook_errors()


def test_a_hook_that_raises_during_a_wait_surfaces_after_the_wait(both) -> None:
    virtual, card = both

    def fails_once_then_finishes(request: sim.HookRequest) -> None:
        if request.code == Request.GET_DONE_FLAGS:
            if request.code_index == 0:
                raise ValueError("first read")
            virtual.set_done(Axis.Z)

    virtual.set_hook(fails_once_then_finishes)
    with pytest.raises(HookError, match="first read"):
        card.move_abs(Axis.Z, 10, timeout_ms=1000)
    assert sim.steps()[-3:] == ["read-done", "pause 10", "read-done"]


def test_hook_exceptions_do_not_kill_a_process_using_only_the_raw_layer(sim_lib) -> None:
    # KeyboardInterrupt and SystemExit included: nothing unwinds into C.
    program = textwrap.dedent(
        f"""
        import ctypes
        from kynvarlex import load_library, sim
        lib = load_library(sim=True, path={sim_lib.path!r})
        v = sim.VirtualCard("simraw", library=lib)
        v.set_hook(lambda request: (_ for _ in ()).throw(SystemExit(3)))
        handle = lib.GetKynHandle(b"simraw")
        print(lib.SendKynTextCommand(handle, b"AXST"), len(sim._hooks.pending))
        """
    )
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["0", "1"]


def test_the_hook_callback_lives_as_long_as_the_card(sim_lib, card) -> None:
    seen = []
    sim.VirtualCard("simpy", library=sim_lib).set_hook(lambda r: seen.append(r.text))
    gc.collect()  # the VirtualCard object and the lambda's only Python owner are gone
    card.send("AXST")
    card.send("AYST")
    assert seen == ["AXST", "AYST"]


def test_hook_requests_show_what_the_library_passes(both) -> None:
    virtual, card = both
    seen = []
    virtual.set_hook(seen.append)
    card.clear_done_flags(Axis.Y)
    card.send("AXST")
    clear, send = seen
    assert (clear.card, clear.code, clear.input, clear.output_length) == (
        "simpy", Request.CLEAR_DONE_FLAGS, (2).to_bytes(4, "little"), 0)
    assert (send.text, send.input, send.output_length) == ("AXST", b"AXST\0", 1)
    assert (send.code_index, send.request_index) == (0, clear.request_index + 1)


def test_the_trace_as_objects_and_as_text(both) -> None:
    virtual, card = both
    virtual.queue_reply("Kyn test card")
    assert card.description() == "Kyn test card"
    pause, query = sim.trace()
    assert (pause.kind, pause.pause_ms, pause.step) == (EventKind.PAUSE, 5, "pause 5")
    assert query.kind == EventKind.REQUEST and query.code is Request.SEND_QUERY
    assert (query.card, query.input, query.output_length) == ("simpy", b"WY\0", 128)
    assert query.output.rstrip(b"\0") == b"Kyn test card" and query.success
    assert query.time_us == pause.time_us + 5000
    text = sim.trace_text()
    assert text.count("\n") == 2 and "IOCTL_SEND_QUERY" in text and '"WY"' in text
    assert sim.request_name(Request.SEND_QUERY) == "IOCTL_SEND_QUERY"

    sim.trace_enable(False)
    card.send("AXST")
    sim.trace_enable(True)
    assert len(sim.trace()) == 2
    sim.trace_clear()
    assert sim.trace() == [] and sim.trace_text() == ""


def test_the_virtual_clock_makes_pauses_free(card) -> None:
    assert sim.clock_is_virtual()
    before = sim.clock_us()
    card.wait(2500)
    with pytest.raises(KynTimeoutError):
        card.move_abs(Axis.X, 1, timeout_ms=3000)
    assert sim.clock_us() - before == 2500 * 1000 + 3000 * 1000


def test_driver_state_set_from_python_is_what_the_library_reads(both) -> None:
    virtual, card = both
    virtual.set_flag_word(FlagWord.SLIP, int(Axis.R))
    assert card.slip_flags() == Axis.R and virtual.flag_word(FlagWord.SLIP) == Axis.R
    virtual.set_register(Register.HOME_INPUTS, 0x3FF)
    assert card.home_sensors() == Axis(0)
    abs_positions = b"".join(v.to_bytes(4, "little", signed=True) for v in range(-5, 5))
    virtual.write_memory(Register.ABS_ENCODERS, abs_positions)
    assert virtual.read_memory(Register.ABS_ENCODERS, 40) == abs_positions
    assert list(card.absolute_encoder_positions().values()) == list(range(-5, 5))
    virtual.set_value(SimValue.COMMAND_SPACE, 77)
    assert card.command_buffer_free() == 77 and virtual.value(SimValue.COMMAND_SPACE) == 77
    virtual.set_driver_version("driver 9")
    assert card.driver_version() == "driver 9"
    assert len(virtual.driver_version()) == 80
    block = list(range(20))
    virtual.set_position_block(block)
    assert virtual.position_block() == block


def test_replies_and_faults_are_scripted(both) -> None:
    virtual, card = both
    virtual.queue_reply("1")
    virtual.queue_reply(b"\x41\x42")  # no terminator: the library takes it as it is
    assert virtual.pending_replies == 2
    virtual.clear_replies()
    assert virtual.pending_replies == 0
    virtual.fail_requests(Request.READ_POSITIONS, 1)
    with pytest.raises(CommandFailedError):
        card.motor_positions()
    assert card.motor_positions()[Axis.X] == 0
    virtual.cap_bulk_accepted(3)
    with pytest.raises(CommandFailedError, match="accepted 3 of 4 bytes"):
        card.send_block(b"AXST")


def test_bad_virtual_card_arguments_are_clear_errors(sim_lib, virtual) -> None:
    with pytest.raises(KynError, match="must begin with 'sim'"):
        sim.VirtualCard("card0", library=sim_lib)
    with pytest.raises(KynError, match="refused"):
        virtual.queue_reply("x" * 128)
    with pytest.raises(KynError, match="bytes at 16380"):
        virtual.write_memory(16380, b"12345")
    with pytest.raises(ValueError, match="20 words"):
        virtual.set_position_block([0] * 19)
    virtual.destroy()
    assert not virtual.exists
    with pytest.raises(KynError, match="refused"):
        virtual.set_flag_word(FlagWord.DONE, 1)


def test_the_production_library_has_no_virtual_card(prod_lib) -> None:
    with pytest.raises(KynError, match="not the virtual-card library"):
        sim.VirtualCard("sim0", library=prod_lib)


def test_a_bounded_trace_drops_the_oldest_and_keeps_long_blocks_whole(card) -> None:
    sim.trace_set_capacity(3, 1 << 20)
    for axis in ("X", "Y", "Z", "T"):
        card.send(f"A{axis}ST")
    assert sim.sent_texts() == ["AYST", "AZST", "ATST"] and sim.trace_dropped() == 1
    block = b"AXMA1;" * 100  # 600 bytes, more than one reading area
    card.send_block(block[:255])
    sim.trace_clear()
    sim.trace_set_capacity(10, 1 << 20)
    card.select_buffer(0, 1024)
    code = card.library.KYN_BigBufferSendBlock(card.handle, block, len(block), ctypes.byref(ctypes.c_int32()))
    assert code == 1  # the one-byte count cannot confirm 600 bytes
    assert sim.trace()[-1].input == block
    with pytest.raises(KynError, match="cannot keep"):
        sim.trace_set_capacity(0, 1)


def test_a_trace_replayed_answers_as_recorded_and_stops_at_a_difference(tmp_path, both) -> None:
    from kynvarlex.constants import ReplayState

    virtual, card = both
    virtual.queue_reply("1500")
    assert card.velocity(Axis.Y) == 1500
    card.send("AXST")
    recorded = tmp_path / "run.trace"
    recorded.write_text(sim.trace_text())

    with sim.VirtualCard("simreplay") as replayed, replayed.open() as again:
        replayed.replay(recorded)
        assert replayed.replay_status()[0] == ReplayState.RUNNING
        assert again.velocity(Axis.Y) == 1500  # no reply queued: the trace answers
        with pytest.raises(KynError):
            again.send("AYST")  # the trace has "AXST" here
        state, text = replayed.replay_status()
        assert state == ReplayState.STOPPED and "AXST" in text
        bad = tmp_path / "bad.trace"
        bad.write_text("not a trace line\n")
        with pytest.raises(KynError, match="bad.trace"):
            replayed.replay(bad)
