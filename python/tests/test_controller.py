"""The virtual card with its controller, from Python: moves move, waits end."""

from __future__ import annotations

import pytest

from kynvarlex import Axis, sim
from kynvarlex.constants import ControllerFlag
from kynvarlex.errors import CommandFailedError, KynTimeoutError


def test_a_move_on_the_controller_finishes_and_reads_back(controller) -> None:
    assert controller.interpreter
    with controller.open() as card:
        card.set_velocity(Axis.Z, 10000)
        card.move_abs(Axis.Z, 2500, timeout_ms=5000)
        assert card.done(Axis.Z)
        assert card.motor_positions(Axis.Z) == {Axis.Z: 2500}
        card.move({Axis.X: -100, Axis.K: 300}, linear=True, timeout_ms=5000)
        assert card.motor_positions(Axis.X | Axis.K) == {Axis.X: -100, Axis.K: 300}
        assert sim.clock_us() > 0, "the moves took virtual time"


def test_a_refused_text_shows_in_the_flags_and_the_log(controller) -> None:
    with controller.open() as card:
        with pytest.raises(CommandFailedError):
            card.send("AXQQ")  # the controller refuses it whole: nothing is accepted
        assert card.controller_flags() & ControllerFlag.TEXT_REFUSED
        assert "AXQQ" in controller.log()
        card.clear_controller_flags(ControllerFlag.TEXT_REFUSED)
        assert not card.controller_flags() & ControllerFlag.TEXT_REFUSED


def test_switched_off_the_card_is_a_bare_driver(controller) -> None:
    controller.interpreter = False
    assert not controller.interpreter
    with controller.open() as card:
        with pytest.raises(KynTimeoutError):
            card.move_abs(Axis.Y, 10, timeout_ms=100)
        assert card.motor_position(Axis.Y) == 0
