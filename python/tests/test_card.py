"""The Pythonic layer on the virtual card: what each call sends (the trace is
the witness), what it returns, and how it fails."""

from __future__ import annotations

import gc
import inspect
from typing import Any, List

import pytest

import kynvarlex
from kynvarlex import AXES, Axis, AxisStatus, Buffer, Card, KynError, Result, sim
from kynvarlex.constants import FlagWord, Register, Request
from kynvarlex.errors import (
    ClosedError,
    CommandFailedError,
    InvalidAxisError,
    InvalidBitError,
    InvalidParameterError,
    KynTimeoutError,
    NoReplyError,
    OpenError,
)

XZ = Axis.X | Axis.Z

# (call, steps the trace must show): one or more samples of every family.
ROUND_TRIPS = [
    # transport and identification
    (lambda c: c.send("AXST"), ['send "AXST"']),
    (lambda c: c.description(), ["pause 5", 'query "WY"']),
    (lambda c: c.driver_version(), ["driver-version"]),
    # single-axis motion
    (lambda c: c.move_abs(Axis.Y, 1000), ["clear-done 0x2", 'send "AYMA1000;GDID"']),
    (lambda c: c.move_rel(Axis.K, -5), ["clear-done 0x200", 'send "AKMR-5;GDID"']),
    (lambda c: c.jog(Axis.Z, -300), ['send "AZJG-300;"']),
    (lambda c: c.jog(Axis.Y, 12.5), ['send "AYJF12.500000;"']),
    (lambda c: c.step(Axis.X, reverse=True), ['send "AXMMMO;"']),
    (lambda c: c.step(Axis.X), ['send "AXMPMO;"']),
    (lambda c: c.stop(Axis.T), ['send "ATST"']),
    (lambda c: c.stop(), ['send "SA"']),
    # multi-axis motion
    (lambda c: c.move({Axis.X: 100, Axis.Z: 300}), ["clear-done 0x5", 'send "AAMA100,,300;GDID"']),
    (
        lambda c: c.move({Axis.Y: 2, Axis.X: 1}, relative=True, linear=True, mt=True),
        ["clear-done 0x3", 'send "AMML1,2;GDID"'],
    ),
    (
        lambda c: c.move([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], axes=Axis.K | Axis.Y, linear=True),
        ["clear-done 0x202", 'send "AAMT,2,,,,,,,,10;GDID"'],
    ),
    # homing and limits
    (lambda c: c.home(Axis.Y), ["clear-done 0x2", 'send "AYHEHM0;ID"']),
    (lambda c: c.home(Axis.U, 5, reverse=True, switch=True), ["clear-done 0x10", 'send "AUHSHR5;ID"']),
    (lambda c: c.define_home_switch(Axis.X), ['send "AXHL"']),
    (lambda c: c.define_home_switch(Axis.X, closed=False), ['send "AXHH"']),
    (lambda c: c.set_overtravel_detect(Axis.V, True), ['send "AVLN"']),
    (lambda c: c.configure_limit_input(Axis.V, False), ['send "AVLL"']),
    (lambda c: c.set_soft_limits(Axis.R, False), ['send "ARSF"']),
    # positions
    (lambda c: c.motor_position(Axis.Y), ["read-positions"]),
    (lambda c: c.encoder_positions(XZ), ["read-positions"]),
    (lambda c: c.position_data(), ["read-positions"]),
    (lambda c: c.absolute_encoder_positions(), ["read-registers 13600 10"]),
    (lambda c: c.set_position(Axis.S, -7), ['send "ASLP-7;"']),
    # flags and sensors
    (lambda c: c.done_flags(), ["read-done"]),
    (lambda c: c.limit_flags(), ["read-limit"]),
    (lambda c: c.clear_done_flags(Axis.X | Axis.K), ["clear-done 0x201"]),
    (lambda c: c.clear_slip_flags(), ["clear-slip 0x3FF"]),
    (lambda c: c.clear_controller_flags(0x10000), ["clear-controller 0x10000"]),
    (lambda c: c.clear_controller_flags(0xFFFF0000), ["clear-controller 0xFFFF0000"]),
    (lambda c: c.limit_sensors(), ["read-registers 64 1"]),
    (lambda c: c.home_sensors(), ["read-registers 68 1"]),
    # profile, encoder and hold
    (lambda c: c.set_velocity(Axis.Y, 1000), ['send "AYVL1000;"']),
    (lambda c: c.set_acceleration(Axis.W, 5000), ['send "AWAC5000;"']),
    (lambda c: c.cosine_ramp(), ['send "CN"']),
    (lambda c: c.parabolic_ramp(Axis.X, 3), ['send "AXPR3;"']),
    (lambda c: c.s_curve_ramp(Axis.Y, 10), ['send "AYSS10;"']),
    (lambda c: c.set_encoder_ratio(Axis.X, 2, 3), ['send "AXER2,3;"']),
    (lambda c: c.set_position_hold(Axis.Z, True), ['send "AZHN"']),
    (lambda c: c.enable_slip_detection(Axis.K), ['send "AKIS"']),
    # I/O and auxiliary outputs
    (lambda c: c.set_io_bit(3, True), ['send "BH3;"']),
    (lambda c: c.set_io_bits(0xAB), ['send "BSAB;"']),
    (lambda c: c.set_aux_outs(XZ, True), ['send "AMAN1,,1;"']),
    (lambda c: c.set_aux_auto_mode(Axis.X, True), ['send "AXPA0;"']),
    # bulk buffer
    (lambda c: c.select_buffer(Buffer.BULK, 2048), ['send ";#BB2048;"']),
    (lambda c: c.select_buffer(Buffer.ORDINARY), ['send ";#BN;"']),
    (lambda c: c.send_block(b"AXMA1;GDID"), ["bulk-block 10"]),
    (lambda c: c.bulk_free_space(), ["bulk-space"]),
    (lambda c: c.buffer_selection(), ["buffer-selection"]),
    (lambda c: c.command_buffer_free(), ["command-space"]),
    (lambda c: c.flush_bulk(), ['send ";#BF"']),
]


@pytest.mark.parametrize("call, expected", ROUND_TRIPS)
def test_each_family_sends_what_the_c_library_sends(both, call, expected: List[str]) -> None:
    virtual, card = both
    virtual.queue_reply("0")  # for the queries; a command leaves it unread
    call(card)
    assert sim.steps() == expected


@pytest.mark.parametrize(
    "call, query, reply, expected",
    [
        (lambda c: c.query("AYRV"), "AYRV", "1500", "1500"),
        (lambda c: c.velocity(Axis.Y), "AYRV", "1500", 1500),
        (lambda c: c.acceleration(Axis.K), "AKRC", "-20", -20),
        (lambda c: c.io_bits(), "BX", "00A5", 0xA5),
        (lambda c: c.io_bit(2), "BX", "0004", True),
        (lambda c: c.io_bit(1), "BX", "0004", False),
        (lambda c: c.axis_status(Axis.Y), "AYQA", "MxxH", AxisStatus.REVERSE | AxisStatus.HOME),
    ],
)
def test_queries_return_the_parsed_reply(both, call, query: str, reply: str, expected: Any) -> None:
    virtual, card = both
    virtual.queue_reply(reply)
    assert call(card) == expected
    assert f'query "{query}"' in sim.steps()


def test_ten_value_readbacks_are_dicts_of_the_masked_axes(both) -> None:
    virtual, card = both
    motor = [10 * (i + 1) for i in range(10)]
    encoder = [-m for m in motor]
    virtual.set_positions(motor, encoder)
    assert card.motor_positions() == dict(zip(AXES, motor))
    assert card.motor_positions(XZ) == {Axis.X: 10, Axis.Z: 30}
    assert card.encoder_positions(Axis.K) == {Axis.K: -100}
    assert card.position_data()[Axis.T] == (40, -40)
    assert card.motor_position(Axis.W) == 90

    virtual.queue_reply("1,2,3,4,5,6,7,8,9,10")
    assert card.velocities(Axis.Y | Axis.K) == {Axis.Y: 2, Axis.K: 10}
    virtual.queue_reply("1 2 3 4 5 6 7 8 9 10")
    assert list(card.accelerations().values()) == list(range(1, 11))


def test_flag_words_are_axis_sets(both) -> None:
    virtual, card = both
    virtual.set_flag_word(FlagWord.DONE, 0x205)
    virtual.set_flag_word(FlagWord.LIMIT, 0x2)
    virtual.set_flag_word(FlagWord.CONTROLLER, 0xDEAD0000)
    assert card.done_flags() == Axis.X | Axis.Z | Axis.K
    assert card.limit_flags() == Axis.Y
    assert card.controller_flags() == 0xDEAD0000
    assert card.done(Axis.K) and not card.done(Axis.Y)
    assert card.limit(Axis.Y)
    virtual.set_register(Register.LIMIT_INPUTS, 0)
    first, second = card.limit_sensors()
    assert isinstance(first, Axis) and isinstance(second, Axis)


def test_ten_value_moves_take_a_mapping_or_ten_values(card: Card) -> None:
    card.move({axis: i for i, axis in enumerate(AXES)}, timeout_ms=None)
    card.move([-2147483646] * 10, mt=True)
    assert sim.sent_texts() == [
        "AAMA0,1,2,3,4,5,6,7,8,9;GDID",
        "AMMA" + ",".join(["-2147483646"] * 10) + ";GDID",
    ]
    with pytest.raises(ValueError, match="ten values"):
        card.move([1, 2, 3])
    with pytest.raises(ValueError, match="not a single axis"):
        card.move({Axis.X | Axis.Y: 1})
    with pytest.raises(TypeError):
        card.move({Axis.X: 1}, axes=Axis.X)
    assert len(sim.sent_texts()) == 2, "a refused move sends nothing"


def test_a_wait_form_waits_on_the_virtual_clock_until_done(both) -> None:
    virtual, card = both

    def done_at_third_read(request: sim.HookRequest) -> None:
        if request.code == Request.GET_DONE_FLAGS and request.code_index == 2:
            virtual.set_done(Axis.Y)

    virtual.set_hook(done_at_third_read)
    card.move_abs(Axis.Y, 1000, timeout_ms=5000)
    assert sim.steps()[-3:] == ["read-done", "pause 10", "read-done"]


# ---- errors -----------------------------------------------------------------

ERRORS = [
    (lambda c: c.move_abs(Axis.X | Axis.Y, 1), InvalidAxisError, Result.INVALID_AXIS, "MoveKynAxisAbs"),
    (lambda c: c.move_abs(Axis.X, 2147483647), InvalidParameterError, Result.INVALID_PARAMETER, "MoveKynAxisAbs"),
    (lambda c: c.move_rel(Axis.X, 1, timeout_ms=0), KynTimeoutError, Result.TIMEOUT, "MoveKynAxisRelWait"),
    (lambda c: c.query("BX"), NoReplyError, Result.NO_REPLY, "SendKynQueryCommand"),
    (lambda c: c.set_io_bit(16, True), InvalidBitError, Result.INVALID_BIT, "SetKynIOBit"),
    (lambda c: c.send("X" * 256), CommandFailedError, Result.COMMAND_FAILED, "SendKynTextCommand"),
    (lambda c: c.motor_positions(0), InvalidAxisError, Result.INVALID_AXIS, "GetSelectedKynMotorPositions"),
    (lambda c: c.clear_done_flags(0x400), InvalidAxisError, Result.INVALID_AXIS, "ClrKynDoneFlags"),
    (lambda c: c.move({}, axes=None), InvalidAxisError, Result.INVALID_AXIS, "MoveKynIndependentAbs"),
    (lambda c: c.select_buffer(Buffer.BULK, 1023), InvalidParameterError, Result.INVALID_PARAMETER, "KYN_SetCommandBuffer"),
    (lambda c: c.wait(3600001), InvalidParameterError, Result.INVALID_PARAMETER, "KynWait"),
]


@pytest.mark.parametrize("call, error, code, export", ERRORS)
def test_failures_raise_the_code_its_text_and_the_call(card: Card, call, error, code, export) -> None:
    with pytest.raises(error) as raised:
        call(card)
    assert isinstance(raised.value, KynError)
    assert raised.value.code is code
    assert raised.value.call == export
    assert raised.value.text == kynvarlex.result_text(code)
    assert export in str(raised.value) and raised.value.text in str(raised.value)


def test_the_raw_layer_returns_codes_and_raises_nothing(sim_lib, card: Card) -> None:
    assert sim_lib.MoveKynAxisAbs(card.handle, 3, 0) == Result.INVALID_AXIS
    assert sim_lib.SendString(card.handle, b"AXST") == Result.SUCCESS
    assert sim_lib.KynResultText(999)  # a sentence for unknown codes too


def test_a_text_the_driver_cuts_short_fails_and_a_failed_request_is_reported(both) -> None:
    virtual, card = both
    virtual.cap_accepted_count(4)
    with pytest.raises(CommandFailedError):
        card.set_velocity(Axis.X, 1000)
    virtual.cap_accepted_count(None)
    virtual.fail_requests(Request.GET_DRIVER_VERSION, 1)
    with pytest.raises(KynError, match="did not report its version") as raised:
        card.driver_version()
    assert raised.value.code is None
    assert card.driver_version().startswith("Kynvarlex virtual card driver")


# ---- lifetime -------------------------------------------------------------------

# A sample of every family, with arguments the library would take.
AFTER_CLOSE = [
    ("send", ("AXST",)), ("query", ("BX",)), ("move_abs", (Axis.X, 1)), ("move", ({Axis.X: 1},)),
    ("home", (Axis.X,)), ("motor_positions", ()), ("done_flags", ()), ("limit_flags", ()),
    ("velocity", (Axis.X,)), ("set_velocity", (Axis.X, 1)), ("set_io_bit", (1, True)),
    ("send_block", (b"AXST",)), ("stream", ("AXST;",)), ("command_buffer_free", ()),
    ("driver_version", ()), ("kill_all_motion", ()),
]


def test_every_call_after_close_is_refused_and_sends_nothing(card: Card) -> None:
    card.close()
    card.close()  # a second close does nothing
    assert card.closed and card.handle is None
    for method, args in AFTER_CLOSE:
        with pytest.raises(ClosedError, match="is closed") as raised:
            getattr(card, method)(*args)
        assert raised.value.code is None
    assert sim.steps() == []


def test_every_public_method_is_covered_by_the_close_check(card: Card) -> None:
    # Methods that reach the card go through the closed stand-in; this lists
    # those that do not use the handle, so that a new method is looked at.
    without_handle = {"close", "wait", "handle", "closed"}
    public = {name for name, _ in inspect.getmembers(Card) if not name.startswith("_")}
    card.close()
    for name in sorted(public - without_handle - {"name", "library"}):
        method = getattr(card, name)
        parameters = inspect.signature(method).parameters
        args = [Axis.X if p in ("axis", "axes") else 1 for p, v in parameters.items() if v.default is v.empty]
        if name in ("send", "query", "send_block", "stream"):
            args = ["AXST"]
        if name == "move":
            args = [{Axis.X: 1}]
        with pytest.raises(ClosedError):
            method(*args)


def test_a_card_opens_once_and_closes_with_its_context(virtual) -> None:
    with virtual.open() as card:
        assert virtual.is_open
        with pytest.raises(OpenError, match="did not open") as busy:
            virtual.open()
        # The virtual card gives no system error for a card open already, so the
        # message must not blame a missing card.
        assert "no such card" not in str(busy.value) and "open already" in str(busy.value)
    assert card.closed and not virtual.is_open
    reopened = virtual.open()
    del reopened
    gc.collect()
    assert not virtual.is_open, "a card dropped without close is closed when collected"


# Python integers do not wrap: ctypes would pass 2**32 + 100 as 100.
OUT_OF_RANGE = [
    lambda c: c.move_abs(Axis.X, 2**32 + 100),
    lambda c: c.move_abs(Axis.X + 2**32, 100),
    lambda c: c.move_rel(Axis.X, 1, timeout_ms=2**31),
    lambda c: c.move({Axis.X: 2**31}),
    lambda c: c.move([0] * 10, axes=2**32 + 1),
    lambda c: c.home(Axis.X, -(2**31) - 1),
    lambda c: c.set_velocity(Axis.Y, 2**32 + 1000),
    lambda c: c.motor_positions(-1),
    lambda c: c.clear_controller_flags(2**32),
    lambda c: c.set_io_bit(2**32 + 3, True),
    lambda c: c.wait(-1),
    lambda c: c.find_limit(Axis.X, 1000, 2**40),
]


@pytest.mark.parametrize("call", OUT_OF_RANGE)
def test_integers_beyond_32_bits_are_refused_before_anything_is_sent(card: Card, call) -> None:
    with pytest.raises((InvalidParameterError, ValueError), match="32-bit") as raised:
        call(card)
    assert sim.steps() == []
    # Nothing was called, so the message does not say the export returned anything.
    assert getattr(raised.value, "called", False) is False
    assert "returned" not in str(raised.value)


def test_a_value_refused_before_the_call_says_the_call_was_not_made(card: Card) -> None:
    with pytest.raises(InvalidParameterError) as raised:
        card.move_abs(Axis.X, 2**32 + 100)
    assert str(raised.value).startswith("MoveKynAxisAbs was not called (INVALID_PARAMETER): ")
    assert raised.value.code == 5 and raised.value.call == "MoveKynAxisAbs"


# Arguments of the wrong type: (call, the argument the message names).
WRONG_TYPES = [
    (lambda c: c.move_abs(Axis.Y, "1000"), "position must be an int, not str ('1000')"),
    (lambda c: c.move_abs(Axis.Y, 1000, timeout_ms=2.5), "timeout_ms must be an int, not float"),
    (lambda c: c.set_velocity(Axis.X, None), "must be an int, not NoneType"),
    (lambda c: c.send(5), "a command text is a str or bytes, not int"),
    (lambda c: c.wait("10"), "ms must be an int, not str"),
    (lambda c: c.move({Axis.X: "5"}), "a position must be an int, not str"),
]


@pytest.mark.parametrize("call,message", WRONG_TYPES)
def test_arguments_of_the_wrong_type_are_named_before_anything_is_sent(card: Card, call, message) -> None:
    with pytest.raises(TypeError) as raised:
        call(card)
    assert message in str(raised.value)
    assert "concatenate" not in str(raised.value) and "unsupported operand" not in str(raised.value)
    assert sim.steps() == []
