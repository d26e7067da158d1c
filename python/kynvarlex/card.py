"""The Pythonic layer: one :class:`Card` object per opened controller.

Every method is one export (or a choice between the forms of one family):
arguments go through unchanged, so the library tests them in its own order,
and a result other than success raises the :class:`~kynvarlex.errors.KynError`
subclass of its code. Readers return values: positions and masked readbacks as
dicts keyed by :class:`~kynvarlex.constants.Axis`, flag words as ``Axis`` sets.
"""

from __future__ import annotations

import ctypes
import errno
import os
from typing import (
    TYPE_CHECKING,
    Any,
    Callable,
    Dict,
    Iterable,
    List,
    Mapping,
    NoReturn,
    Optional,
    Sequence,
    Tuple,
    Union,
)

from . import _hooks
from ._hooks import message as _hook_message
from ._hooks import pending as _pending
from ._loader import load_library
from .constants import (
    AXES,
    AXIS_COUNT,
    DRIVER_VERSION_SIZE,
    REPLY_SIZE,
    Axis,
    AxisStatus,
    Buffer,
    EncoderStatus,
    Result,
)
from .errors import ClosedError, HookError, KynError, OpenError
from .raw import Library

if TYPE_CHECKING:
    from .bulk import Progress

__all__ = ["Card", "library_version", "result_text", "wait"]

Values = Union[Mapping[int, int], Sequence[int]]
_I32x10 = ctypes.c_int32 * AXIS_COUNT
_I32x20 = ctypes.c_int32 * (2 * AXIS_COUNT)
_byref = ctypes.byref

# The sixteen multi-axis exports by (linear, relative, mt, wait).
_MULTI_AXIS: Dict[Tuple[bool, bool, bool, bool], str] = {
    (linear, relative, mt, wait): "MoveKyn{}{}{}{}".format(
        "Linear" if linear else "Independent",
        "Rel" if relative else "Abs",
        "Mt" if mt else "",
        "Wait" if wait else "",
    )
    for linear in (False, True)
    for relative in (False, True)
    for mt in (False, True)
    for wait in (False, True)
}
# Flag words read as axis sets: a dict lookup is much cheaper than Axis(word).
_AXIS_SETS = [Axis(word) for word in range(1024)]


# Python integers are unbounded and ctypes wraps them silently into 32 bits,
# which would turn a position of 2**32 + 100 into a move to 100. Every integer
# argument is therefore checked to fit first: (v + _B31) >> 32 is 0 exactly
# for the int32 range, v >> 32 for the uint32 range.
_B31 = 1 << 31


def _out_of_range(call: str, *values: int) -> NoReturn:
    error = KynError.for_code(
        call,
        Result.INVALID_PARAMETER,
        f"the arguments {', '.join(str(int(v)) for v in values)} do not all fit the "
        "32-bit arguments of the call",
    )
    error.called = False
    raise error


def _not_integers(call: str, *named: Tuple[str, Any]) -> NoReturn:
    # The range checks above need integers; anything else is the caller's
    # mistake, said as such rather than as the check's own TypeError.
    for name, value in named:
        if not isinstance(value, int):
            raise TypeError(
                f"{call} was not called: {name} must be an int, not "
                f"{type(value).__name__} ({value!r})"
            ) from None
    raise TypeError(f"{call} was not called: its arguments must be integers") from None


def _axis_set(word: int) -> Axis:
    return _AXIS_SETS[word] if word < 1024 else Axis(word)


def _text(value: Union[str, bytes]) -> bytes:
    if isinstance(value, str):
        return value.encode("ascii")
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    # bytes(5) would be five NULs: a number is no text.
    raise TypeError(f"a command text is a str or bytes, not {type(value).__name__} ({value!r})")


def _library(library: Optional[Library], sim: Optional[bool]) -> Library:
    return library if library is not None else load_library(sim)


def result_text(code: int, library: Optional[Library] = None) -> str:
    """The library's sentence for a result code (KynResultText)."""
    text = _library(library, None).KynResultText(code)
    return text.decode("ascii", "replace") if text else ""


def library_version(library: Optional[Library] = None) -> str:
    """The library's identification string (GetKynDllVersion)."""
    area = ctypes.create_string_buffer(32)
    _library(library, None).GetKynDllVersion(area, len(area))
    return area.value.decode("ascii", "replace")


def wait(ms: int, library: Optional[Library] = None) -> None:
    """Pauses the calling thread (KynWait); through the virtual clock in kynvarlex-sim."""
    lib = _library(library, None)
    try:
        if ms >> 32:
            _out_of_range("KynWait", ms)
    except TypeError:
        _not_integers("KynWait", ("ms", ms))
    code = lib.KynWait(ms)
    if code:
        raise KynError.for_code("KynWait", code, result_text(code, lib))


def _open_error(name: Union[str, bytes], library: Library) -> OpenError:
    """The OpenError of a failed GetKynHandle, with the system's reason."""
    number = library.last_os_error()
    if isinstance(name, bytes):
        name = name.decode("ascii", "replace")
    if library.is_sim and name.startswith("sim"):
        number = 0  # a virtual card refused (open already) leaves no system error
    hint = ""
    if name.startswith("sim") and not library.is_sim:
        hint = "; virtual cards need the virtual-card library (sim=True, KYNVARLEX_SIM=1)"
    reason = OPEN_REASONS.get(number, "")
    if number:
        said = os.strerror(number) + reason
    else:
        said = "it does not exist, the name is longer than 59 characters, or it is open already"
    text = f"the device \\\\.\\{name} did not open: {said} (with {library.path}){hint}"
    return OpenError("GetKynHandle", text, number)


# What an errno of a failed open means for a card.
OPEN_REASONS: Dict[int, str] = {
    errno.EBUSY: ": another program holds the card",
    errno.ENOENT: ": no such card (no driver device, and no card server serves that name)",
    errno.EINVAL: ": not a device name (letters, digits, '.', '_' and '-', at most 59)",
    errno.EACCES: ": the card is not this user's",
    errno.ECONNREFUSED: ": the card server that served this name has stopped",
}


class _Closed:
    """Stands in for the library once a card is closed: every export refuses."""

    def __init__(self, name: str) -> None:
        self._name = name

    def __getattr__(self, call: str) -> NoReturn:
        raise ClosedError(call, None, f"the card {self._name!r} is closed")


class Card:
    """An opened controller: a context manager that owns its handle.

    ``Card("Kyn0")`` opens the device ``\\\\.\\Kyn0`` through the production
    library; ``Card("sim0", sim=True)`` opens a virtual card. ``library`` gives
    an already loaded :class:`~kynvarlex.raw.Library` instead.
    """

    __slots__ = ("name", "library", "_lib", "_handle", "__weakref__")

    def __init__(
        self, name: str = "Kyn0", *, sim: Optional[bool] = None, library: Optional[Library] = None
    ) -> None:
        self.name = name
        self.library = _library(library, sim)
        self._lib: Any = _Closed(name)
        self._handle: Optional[ctypes.c_void_p] = None
        if not isinstance(name, (str, bytes)):
            raise TypeError(f"the card's name must be a str, not {type(name).__name__} ({name!r})")
        handle = self.library.GetKynHandle(_text(name))
        if not handle:
            raise _open_error(name, self.library)
        # The untyped functions, with every integer checked here to fit: the
        # handle goes as a c_void_p, ints as they are.
        self._handle = ctypes.c_void_p(handle)
        self._lib = self.library.untyped  # type: ignore[assignment]

    # ---- lifetime ---------------------------------------------------------

    @property
    def handle(self) -> Optional[int]:
        """The raw handle for the :mod:`kynvarlex.raw` functions; None once closed."""
        return None if self._handle is None else self._handle.value

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Releases the handle (CloseKynHandle). Closing twice does nothing."""
        handle, self._handle = self._handle, None
        if handle is None:
            return
        self._lib = _Closed(self.name)  # type: ignore[assignment]
        if not self.library.CloseKynHandle(handle):
            raise KynError("CloseKynHandle", None, f"the handle of {self.name!r} did not close")

    def __enter__(self) -> "Card":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        handle = getattr(self, "_handle", None)
        if handle is not None:
            self._handle = None
            self.library.CloseKynHandle(handle)

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else "open"
        return f"<kynvarlex.Card {self.name!r} {state}>"

    # ---- results ----------------------------------------------------------

    def _fail(self, code: int, call: str) -> NoReturn:
        raise KynError.for_code(call, code, result_text(code, self.library))

    def _check_hooks(self, call: str) -> None:
        errors = _hooks.take()
        if errors:
            raise HookError(call, None, _hook_message(errors)) from errors[0]

    def _done(self, code: int, call: str) -> None:
        # The common tail of every call: hook exceptions first, then the result.
        if _hooks.pending:
            self._check_hooks(call)
        if code:
            self._fail(code, call)

    # ---- transport and identification -------------------------------------

    def send(self, text: Union[str, bytes]) -> None:
        """Sends one command text (SendKynTextCommand)."""
        code = self._lib.SendKynTextCommand(self._handle, _text(text))
        if code or _pending:
            self._done(code, "SendKynTextCommand")

    def query(self, text: Union[str, bytes]) -> str:
        """Sends a query and returns the reply text (SendKynQueryCommand)."""
        reply = ctypes.create_string_buffer(REPLY_SIZE)
        code = self._lib.SendKynQueryCommand(self._handle, _text(text), reply)
        if code or _pending:
            self._done(code, "SendKynQueryCommand")
        return reply.value.decode("ascii", "replace")

    def description(self) -> str:
        """The card's free-text description (GetKynControllerDescription)."""
        reply = ctypes.create_string_buffer(REPLY_SIZE)
        code = self._lib.GetKynControllerDescription(self._handle, reply)
        if code or _pending:
            self._done(code, "GetKynControllerDescription")
        return reply.value.decode("ascii", "replace")

    def driver_version(self) -> str:
        """The driver's version text (GetKynDriverVersion)."""
        area = ctypes.create_string_buffer(DRIVER_VERSION_SIZE)
        reported = self._lib.GetKynDriverVersion(self._handle, area)
        if _pending:
            self._done(0, "GetKynDriverVersion")
        if not reported:
            raise KynError("GetKynDriverVersion", None, "the driver did not report its version")
        return area.value.decode("ascii", "replace")

    def wait(self, ms: int) -> None:
        """Pauses the calling thread (KynWait)."""
        try:
            if ms >> 32:
                _out_of_range("KynWait", ms)
        except TypeError:
            _not_integers("KynWait", ("ms", ms))
        code = self.library.KynWait(ms)
        if code or _pending:
            self._done(code, "KynWait")

    # ---- single-axis motion -----------------------------------------------

    def move_abs(self, axis: int, position: int, timeout_ms: Optional[int] = None) -> None:
        """Moves one axis to position; with timeout_ms, waits for its done flag."""
        if timeout_ms is None:
            try:
                if ((axis + _B31) >> 32) or ((position + _B31) >> 32):
                    _out_of_range("MoveKynAxisAbs", axis, position)
            except TypeError:
                _not_integers("MoveKynAxisAbs", ("axis", axis), ("position", position))
            code = self._lib.MoveKynAxisAbs(self._handle, axis, position)
            if code or _pending:
                self._done(code, "MoveKynAxisAbs")
        else:
            try:
                if ((axis + _B31) >> 32) or ((position + _B31) >> 32) or ((timeout_ms + _B31) >> 32):
                    _out_of_range("MoveKynAxisAbsWait", axis, position, timeout_ms)
            except TypeError:
                _not_integers("MoveKynAxisAbsWait", ("axis", axis), ("position", position), ("timeout_ms", timeout_ms))
            code = self._lib.MoveKynAxisAbsWait(self._handle, axis, position, timeout_ms)
            code = code
            if code or _pending:
                self._done(code, "MoveKynAxisAbsWait")

    def move_rel(self, axis: int, distance: int, timeout_ms: Optional[int] = None) -> None:
        """Moves one axis by distance; with timeout_ms, waits for its done flag."""
        if timeout_ms is None:
            try:
                if ((axis + _B31) >> 32) or ((distance + _B31) >> 32):
                    _out_of_range("MoveKynAxisRel", axis, distance)
            except TypeError:
                _not_integers("MoveKynAxisRel", ("axis", axis), ("distance", distance))
            code = self._lib.MoveKynAxisRel(self._handle, axis, distance)
            if code or _pending:
                self._done(code, "MoveKynAxisRel")
        else:
            try:
                if ((axis + _B31) >> 32) or ((distance + _B31) >> 32) or ((timeout_ms + _B31) >> 32):
                    _out_of_range("MoveKynAxisRelWait", axis, distance, timeout_ms)
            except TypeError:
                _not_integers("MoveKynAxisRelWait", ("axis", axis), ("distance", distance), ("timeout_ms", timeout_ms))
            code = self._lib.MoveKynAxisRelWait(self._handle, axis, distance, timeout_ms)
            code = code
            if code or _pending:
                self._done(code, "MoveKynAxisRelWait")

    def jog(self, axis: int, velocity: Union[int, float]) -> None:
        """Jogs at velocity: whole numbers with MoveKynAxisIndefinite, fractions
        (a float) with MoveKynAxisFractional."""
        if isinstance(velocity, float):
            try:
                if ((axis + _B31) >> 32):
                    _out_of_range("MoveKynAxisFractional", axis)
            except TypeError:
                _not_integers("MoveKynAxisFractional", ("axis", axis))
            code = self._lib.MoveKynAxisFractional(self._handle, axis, velocity)
            code = code
            if code or _pending:
                self._done(code, "MoveKynAxisFractional")
        else:
            try:
                if ((axis + _B31) >> 32) or ((velocity + _B31) >> 32):
                    _out_of_range("MoveKynAxisIndefinite", axis, velocity)
            except TypeError:
                _not_integers("MoveKynAxisIndefinite", ("axis", axis), ("velocity", velocity))
            code = self._lib.MoveKynAxisIndefinite(self._handle, axis, velocity)
            code = code
            if code or _pending:
                self._done(code, "MoveKynAxisIndefinite")

    def step(self, axis: int, reverse: bool = False) -> None:
        """One step forward, or in reverse (MoveKynAxisOneStep)."""
        try:
            if ((axis + _B31) >> 32):
                _out_of_range("MoveKynAxisOneStep", axis)
        except TypeError:
            _not_integers("MoveKynAxisOneStep", ("axis", axis))
        code = self._lib.MoveKynAxisOneStep(self._handle, axis, 1 if reverse else 0)
        if code or _pending:
            self._done(code, "MoveKynAxisOneStep")

    def stop(self, axis: Optional[int] = None) -> None:
        """Stops one axis (StopKynAxis), or every axis (StopAllKynAxes)."""
        if axis is None:
            code = self._lib.StopAllKynAxes(self._handle)
            if code or _pending:
                self._done(code, "StopAllKynAxes")
        else:
            try:
                if ((axis + _B31) >> 32):
                    _out_of_range("StopKynAxis", axis)
            except TypeError:
                _not_integers("StopKynAxis", ("axis", axis))
            code = self._lib.StopKynAxis(self._handle, axis)
            if code or _pending:
                self._done(code, "StopKynAxis")

    def kill_all_motion(self) -> None:
        """Emergency stop, confirmed by the card (KillAllKynMotion; up to about 5 s)."""
        code = self._lib.KillAllKynMotion(self._handle)
        if code or _pending:
            self._done(code, "KillAllKynMotion")

    def reset(self) -> None:
        """Resets the controller, confirmed by the card (ResetKynController)."""
        code = self._lib.ResetKynController(self._handle)
        if code or _pending:
            self._done(code, "ResetKynController")

    # ---- multi-axis motion -------------------------------------------------

    def move(
        self,
        targets: Values,
        *,
        axes: Optional[int] = None,
        relative: bool = False,
        linear: bool = False,
        mt: bool = False,
        timeout_ms: Optional[int] = None,
    ) -> None:
        """Moves several axes: ``{Axis.X: 100, Axis.Z: 300}``, or ten values and a mask.

        ``relative`` moves by the values, ``linear`` interpolates, ``mt`` uses the
        "AM" forms, ``timeout_ms`` waits for every axis of the mask.
        """
        mask, values = _masked_values(targets, axes)
        call = _MULTI_AXIS[(linear, relative, mt, timeout_ms is not None)]
        function = getattr(self._lib, call)
        try:
            if (mask >> 32) or (timeout_ms is not None and (timeout_ms + _B31) >> 32):
                _out_of_range(call, mask, timeout_ms or 0)
        except TypeError:
            _not_integers(call, ("mask", mask), ("timeout_ms", timeout_ms or 0))
        if timeout_ms is None:
            code = function(self._handle, mask, values)
            if code or _pending:
                self._done(code, call)
        else:
            code = function(self._handle, mask, values, timeout_ms)
            if code or _pending:
                self._done(code, call)

    # ---- homing and limits --------------------------------------------------

    def find_limit(
        self, axis: int, velocity: int, timeout_ms: int, *, reverse: bool = False
    ) -> None:
        """Jogs to the forward (or reverse) limit and polls until it is reached."""
        call = "FindKynAxisRevLimit" if reverse else "FindKynAxisFwdLimit"
        try:
            if ((axis + _B31) >> 32) or ((velocity + _B31) >> 32) or ((timeout_ms + _B31) >> 32):
                _out_of_range(call, axis, velocity, timeout_ms)
        except TypeError:
            _not_integers(call, ("axis", axis), ("velocity", velocity), ("timeout_ms", timeout_ms))
        code = getattr(self._lib, call)(self._handle, axis, velocity, timeout_ms)
        if code or _pending:
            self._done(code, call)

    def home(
        self,
        axis: int,
        position: int = 0,
        *,
        reverse: bool = False,
        switch: bool = False,
        timeout_ms: Optional[int] = None,
    ) -> None:
        """Homes one axis forward (or in reverse) on the encoder (or the home switch);
        with timeout_ms, waits for it."""
        call = "HomeKynAxis{}Use{}{}".format(
            "Rev" if reverse else "Fwd",
            "Switch" if switch else "Encoder",
            "" if timeout_ms is None else "Wait",
        )
        function = getattr(self._lib, call)
        timeout = 0 if timeout_ms is None else timeout_ms
        try:
            if ((axis + _B31) >> 32) or ((position + _B31) >> 32) or ((timeout + _B31) >> 32):
                _out_of_range(call, axis, position, timeout)
        except TypeError:
            _not_integers(call, ("axis", axis), ("position", position), ("timeout", timeout))
        if timeout_ms is None:
            code = function(self._handle, axis, position)
            if code or _pending:
                self._done(code, call)
        else:
            code = function(self._handle, axis, position, timeout_ms)
            if code or _pending:
                self._done(code, call)

    def define_home_switch(self, axis: int, closed: bool = True) -> None:
        """Home is the closed (or open) switch."""
        call = "DefineKynHomeAsSwitchClosed" if closed else "DefineKynHomeAsSwitchOpen"
        try:
            if (axis + _B31) >> 32:
                _out_of_range(call, axis)
        except TypeError:
            _not_integers(call, ("axis", axis))
        code = getattr(self._lib, call)(self._handle, axis)
        if code or _pending:
            self._done(code, call)

    def set_overtravel_detect(self, axis: int, on: bool) -> None:
        self._setting("SetKynAxisOvertravelDetect", axis, int(on))

    def configure_limit_input(self, axis: int, high: bool) -> None:
        """Limit input polarity high (True) or low."""
        self._setting("ConfigureKynAxisLimitInput", axis, int(high))

    def set_soft_limits(self, axis: int, on: bool) -> None:
        self._setting("SetKynSoftLimitsMode", axis, int(on))

    # ---- positions ----------------------------------------------------------

    def _axis_read(self, call: str, axis: int) -> int:
        try:
            if (axis + _B31) >> 32:
                _out_of_range(call, axis)
        except TypeError:
            _not_integers(call, ("axis", axis))
        value = ctypes.c_int32()
        code = getattr(self._lib, call)(self._handle, axis, _byref(value))
        if code or _pending:
            self._done(code, call)
        return value.value

    def _masked_read(self, call: str, axes: int) -> Dict[Axis, int]:
        try:
            if axes >> 32:
                _out_of_range(call, axes)
        except TypeError:
            _not_integers(call, ("axes", axes))
        values = _I32x10()
        code = getattr(self._lib, call)(self._handle, axes, values)
        if code or _pending:
            self._done(code, call)
        return {axis: values[i] for i, axis in enumerate(AXES) if axes & axis}

    def _all_read(self, call: str) -> Dict[Axis, int]:
        values = _I32x10()
        code = getattr(self._lib, call)(self._handle, values)
        if code or _pending:
            self._done(code, call)
        return dict(zip(AXES, values))

    def motor_position(self, axis: int) -> int:
        value = ctypes.c_int32()
        try:
            if ((axis + _B31) >> 32):
                _out_of_range("GetKynAxisMotorPosition", axis)
        except TypeError:
            _not_integers("GetKynAxisMotorPosition", ("axis", axis))
        code = self._lib.GetKynAxisMotorPosition(self._handle, axis, _byref(value))
        if code or _pending:
            self._done(code, "GetKynAxisMotorPosition")
        return value.value

    def encoder_position(self, axis: int) -> int:
        return self._axis_read("GetKynAxisEncoderPosition", axis)

    def absolute_encoder_position(self, axis: int) -> int:
        return self._axis_read("GetKynAxisAbsoluteEncoderPosition", axis)

    def motor_positions(self, axes: Optional[int] = None) -> Dict[Axis, int]:
        """Motor positions of the axes (all ten by default), keyed by axis."""
        if axes is None:
            return self._all_read("GetMotorPositions")
        return self._masked_read("GetSelectedKynMotorPositions", axes)

    def encoder_positions(self, axes: Optional[int] = None) -> Dict[Axis, int]:
        """Encoder positions of the axes (all ten by default), keyed by axis."""
        if axes is None:
            return self._all_read("GetEncoderPositions")
        return self._masked_read("GetSelectedKynEncoderPositions", axes)

    def absolute_encoder_positions(self) -> Dict[Axis, int]:
        return self._all_read("GetAbsoluteEncoderPositions")

    def position_data(self) -> Dict[Axis, Tuple[int, int]]:
        """(motor, encoder) of every axis from one reading (GetPositionData)."""
        pairs = _I32x20()
        code = self._lib.GetPositionData(self._handle, pairs)
        if code or _pending:
            self._done(code, "GetPositionData")
        return {axis: (pairs[2 * i], pairs[2 * i + 1]) for i, axis in enumerate(AXES)}

    def set_position(self, axis: int, position: int) -> None:
        """Presets the position counter (SetKynAxisPosition)."""
        self._setting("SetKynAxisPosition", axis, position)

    # ---- velocity, acceleration and ramps --------------------------------------

    def _setting(self, call: str, axis: int, value: int) -> None:
        try:
            if ((axis + _B31) >> 32) or ((value + _B31) >> 32):
                _out_of_range(call, axis, value)
        except TypeError:
            _not_integers(call, ("axis", axis), ("value", value))
        code = getattr(self._lib, call)(self._handle, axis, value)
        if code or _pending:
            self._done(code, call)

    def velocity(self, axis: int) -> int:
        return self._axis_read("GetKynAxisVelocity", axis)

    def velocities(self, axes: int = Axis.ALL) -> Dict[Axis, int]:
        return self._masked_read("GetSelectedKynVelocities", axes)

    def acceleration(self, axis: int) -> int:
        return self._axis_read("GetKynAxisAcceleration", axis)

    def accelerations(self, axes: int = Axis.ALL) -> Dict[Axis, int]:
        return self._masked_read("GetSelectedKynAccelerations", axes)

    def set_velocity(self, axis: int, velocity: int) -> None:
        self._setting("SetKynAxisVelocity", axis, velocity)

    def set_base_velocity(self, axis: int, velocity: int) -> None:
        self._setting("SetKynAxisBaseVelocity", axis, velocity)

    def set_acceleration(self, axis: int, acceleration: int) -> None:
        self._setting("SetKynAxisAcceleration", axis, acceleration)

    def cosine_ramp(self, axis: int = Axis.ALL) -> None:
        try:
            if ((axis + _B31) >> 32):
                _out_of_range("SelectKynCosineRamp", axis)
        except TypeError:
            _not_integers("SelectKynCosineRamp", ("axis", axis))
        code = self._lib.SelectKynCosineRamp(self._handle, axis)
        if code or _pending:
            self._done(code, "SelectKynCosineRamp")

    def linear_ramp(self, axis: int = Axis.ALL) -> None:
        try:
            if ((axis + _B31) >> 32):
                _out_of_range("SelectKynLinearRamp", axis)
        except TypeError:
            _not_integers("SelectKynLinearRamp", ("axis", axis))
        code = self._lib.SelectKynLinearRamp(self._handle, axis)
        if code or _pending:
            self._done(code, "SelectKynLinearRamp")

    def parabolic_ramp(self, axis: int = Axis.ALL, factor: int = 0) -> None:
        self._setting("SelectKynParabolicRamp", axis, factor)

    def s_curve_ramp(self, axis: int, factor: int) -> None:
        self._setting("SelectKynSCurveRamp", axis, factor)

    # ---- flags and sensors ----------------------------------------------------

    def _word(self, call: str) -> int:
        word = ctypes.c_uint32()
        code = getattr(self._lib, call)(self._handle, _byref(word))
        if code or _pending:
            self._done(code, call)
        return word.value

    def done_flags(self) -> Axis:
        """The axes whose done flag is set."""
        word = ctypes.c_uint32()
        code = self._lib.GetAllKynDoneFlags(self._handle, _byref(word))
        if code or _pending:
            self._done(code, "GetAllKynDoneFlags")
        return _axis_set(word.value)

    def limit_flags(self) -> Axis:
        """The axes whose limit flag is set (GetAllKynLimitFlags returns the word)."""
        word = ctypes.c_uint32()
        self._lib.GetAllKynLimitFlags(self._handle, _byref(word))
        if _pending:
            self._done(0, "GetAllKynLimitFlags")
        return _axis_set(word.value)

    def slip_flags(self) -> Axis:
        return _axis_set(self._word("GetAllKynSlipFlags"))

    def controller_flags(self) -> int:
        """The controller flags word, uninterpreted."""
        return self._word("GetKynControllerFlags")

    def clear_done_flags(self, axes: int = Axis.ALL) -> None:
        try:
            if (axes >> 32):
                _out_of_range("ClrKynDoneFlags", axes)
        except TypeError:
            _not_integers("ClrKynDoneFlags", ("axes", axes))
        code = self._lib.ClrKynDoneFlags(self._handle, axes)
        if code or _pending:
            self._done(code, "ClrKynDoneFlags")

    def clear_limit_flags(self, axes: int = Axis.ALL) -> None:
        try:
            if (axes >> 32):
                _out_of_range("ClrKynLimitFlags", axes)
        except TypeError:
            _not_integers("ClrKynLimitFlags", ("axes", axes))
        code = self._lib.ClrKynLimitFlags(self._handle, axes)
        if code or _pending:
            self._done(code, "ClrKynLimitFlags")

    def clear_slip_flags(self, axes: int = Axis.ALL) -> None:
        try:
            if (axes >> 32):
                _out_of_range("ClrKynSlipFlags", axes)
        except TypeError:
            _not_integers("ClrKynSlipFlags", ("axes", axes))
        code = self._lib.ClrKynSlipFlags(self._handle, axes)
        if code or _pending:
            self._done(code, "ClrKynSlipFlags")

    def clear_controller_flags(self, mask: int) -> None:
        try:
            if (mask >> 32):
                _out_of_range("ClrKynControllerFlags", mask)
        except TypeError:
            _not_integers("ClrKynControllerFlags", ("mask", mask))
        code = self._lib.ClrKynControllerFlags(self._handle, mask)
        if code or _pending:
            self._done(code, "ClrKynControllerFlags")

    def done(self, axis: int) -> bool:
        return self._axis_read("GetKynAxisDoneFlag", axis) != 0

    def limit(self, axis: int) -> bool:
        return self._axis_read("GetKynAxisLimitFlag", axis) != 0

    def slip(self, axis: int) -> bool:
        return self._axis_read("GetKynAxisSlipFlag", axis) != 0

    def axis_status(self, axis: int) -> AxisStatus:
        """The composite status word of one axis (GetKynAxisFlags; a query)."""
        word = ctypes.c_uint32()
        try:
            if ((axis + _B31) >> 32):
                _out_of_range("GetKynAxisFlags", axis)
        except TypeError:
            _not_integers("GetKynAxisFlags", ("axis", axis))
        code = self._lib.GetKynAxisFlags(self._handle, axis, _byref(word))
        if code or _pending:
            self._done(code, "GetKynAxisFlags")
        return AxisStatus(word.value)

    def encoder_status(self, axis: int) -> EncoderStatus:
        """The encoder status word of one axis (GetKynEncoderFlags; a query)."""
        word = ctypes.c_uint32()
        try:
            if ((axis + _B31) >> 32):
                _out_of_range("GetKynEncoderFlags", axis)
        except TypeError:
            _not_integers("GetKynEncoderFlags", ("axis", axis))
        code = self._lib.GetKynEncoderFlags(self._handle, axis, _byref(word))
        if code or _pending:
            self._done(code, "GetKynEncoderFlags")
        return EncoderStatus(word.value)

    def limit_sensors(self) -> Tuple[Axis, Axis]:
        """The two limit inputs of every axis: (first inputs, second inputs) as axis sets."""
        word = self._word("GetKynLimitSensors")
        return _axis_set(word & 0x3FF), _axis_set((word >> 10) & 0x3FF)

    def home_sensors(self) -> Axis:
        """The axes whose home input reads active (GetKynHomeSensors)."""
        return _axis_set(self._word("GetKynHomeSensors"))

    # ---- encoder and hold --------------------------------------------------------

    def enable_slip_detection(self, axis: int) -> None:
        try:
            if ((axis + _B31) >> 32):
                _out_of_range("EnableKynSlipDetection", axis)
        except TypeError:
            _not_integers("EnableKynSlipDetection", ("axis", axis))
        code = self._lib.EnableKynSlipDetection(self._handle, axis)
        if code or _pending:
            self._done(code, "EnableKynSlipDetection")

    def set_position_hold(self, axis: int, on: bool) -> None:
        """Position hold on or off (SetKynAxisPidEnable)."""
        self._setting("SetKynAxisPidEnable", axis, int(on))

    def set_encoder_ratio(self, axis: int, first: int, second: int) -> None:
        try:
            if ((axis + _B31) >> 32) or ((first + _B31) >> 32) or ((second + _B31) >> 32):
                _out_of_range("SetKynEncoderRatio", axis, first, second)
        except TypeError:
            _not_integers("SetKynEncoderRatio", ("axis", axis), ("first", first), ("second", second))
        code = self._lib.SetKynEncoderRatio(self._handle, axis, first, second)
        if code or _pending:
            self._done(code, "SetKynEncoderRatio")

    def set_hold_dead_band(self, axis: int, dead_band: int) -> None:
        self._setting("SetKynHoldDeadBand", axis, dead_band)

    def set_slip_tolerance(self, axis: int, tolerance: int) -> None:
        self._setting("SetKynEncoderSlipTolerance", axis, tolerance)

    def set_hold_gain(self, axis: int, gain: int) -> None:
        self._setting("SetKynHoldGain", axis, gain)

    def set_hold_velocity(self, axis: int, velocity: int) -> None:
        self._setting("SetKynHoldVelocity", axis, velocity)

    # ---- I/O bits and auxiliary outputs -----------------------------------------

    def io_config(self) -> int:
        return self._word("GetKynIOBitConfig")

    def configure_io(self, config: int) -> None:
        try:
            if ((config + _B31) >> 32):
                _out_of_range("ConfigureAllKynIOBits", config)
        except TypeError:
            _not_integers("ConfigureAllKynIOBits", ("config", config))
        code = self._lib.ConfigureAllKynIOBits(self._handle, config)
        if code or _pending:
            self._done(code, "ConfigureAllKynIOBits")

    def io_bits(self) -> int:
        """The sixteen I/O bits as one word."""
        return self._word("GetAllKynIOBits")

    def set_io_bits(self, bits: int) -> None:
        try:
            if ((bits + _B31) >> 32):
                _out_of_range("SetAllKynIOBits", bits)
        except TypeError:
            _not_integers("SetAllKynIOBits", ("bits", bits))
        code = self._lib.SetAllKynIOBits(self._handle, bits)
        if code or _pending:
            self._done(code, "SetAllKynIOBits")

    def io_bit(self, index: int) -> bool:
        level = ctypes.c_int32()
        try:
            if ((index + _B31) >> 32):
                _out_of_range("GetKynIOBit", index)
        except TypeError:
            _not_integers("GetKynIOBit", ("index", index))
        code = self._lib.GetKynIOBit(self._handle, index, _byref(level))
        if code or _pending:
            self._done(code, "GetKynIOBit")
        return level.value != 0

    def set_io_bit(self, index: int, level: bool) -> None:
        try:
            if ((index + _B31) >> 32):
                _out_of_range("SetKynIOBit", index)
        except TypeError:
            _not_integers("SetKynIOBit", ("index", index))
        code = self._lib.SetKynIOBit(self._handle, index, int(level))
        if code or _pending:
            self._done(code, "SetKynIOBit")

    def set_aux_auto_mode(self, axis: int, on: bool) -> None:
        self._setting("EnableKynAxisAuxOutAutoMode", axis, int(on))

    def set_aux_settle_time(self, axis: int, settle_time: int) -> None:
        self._setting("SetKynAxisAuxOutSettleTime", axis, settle_time)

    def set_aux_out(self, axis: int, level: bool) -> None:
        self._setting("SetKynAxisAuxOutBit", axis, int(level))

    def set_aux_outs(self, axes: int, level: bool) -> None:
        try:
            if (axes >> 32):
                _out_of_range("SetSelectedKynAuxOutBits", axes)
        except TypeError:
            _not_integers("SetSelectedKynAuxOutBits", ("axes", axes))
        code = self._lib.SetSelectedKynAuxOutBits(self._handle, axes, int(level))
        if code or _pending:
            self._done(code, "SetSelectedKynAuxOutBits")

    # ---- bulk buffer ---------------------------------------------------------------

    def command_buffer_free(self) -> int:
        """Free space of the ordinary command queue (GetCmdBufferFree; 0 on failure)."""
        free = self._lib.GetCmdBufferFree(self._handle)
        if _pending:
            self._done(0, "GetCmdBufferFree")
        return int(free)

    def buffer_selection(self) -> Buffer:
        mode = ctypes.c_int32()
        code = self._lib.KYN_GetCommandBufferSelection(self._handle, _byref(mode))
        if code or _pending:
            self._done(code, "KYN_GetCommandBufferSelection")
        if mode.value not in (Buffer.BULK, Buffer.ORDINARY):
            raise KynError(
                "KYN_GetCommandBufferSelection", None, f"the driver reported mode {mode.value}"
            )
        return Buffer(mode.value)

    def select_buffer(self, buffer: int, size: int = 0) -> None:
        """Buffer.ORDINARY, or Buffer.BULK sized 1024 to 500000 bytes (0: the card's own)."""
        try:
            if ((buffer + _B31) >> 32) or ((size + _B31) >> 32):
                _out_of_range("KYN_SetCommandBuffer", buffer, size)
        except TypeError:
            _not_integers("KYN_SetCommandBuffer", ("buffer", buffer), ("size", size))
        code = self._lib.KYN_SetCommandBuffer(self._handle, buffer, size)
        if code or _pending:
            self._done(code, "KYN_SetCommandBuffer")

    def send_block(self, block: Union[str, bytes]) -> int:
        """Sends one block to the bulk buffer; returns the accepted count.

        Blocks of 256 bytes or more cannot be confirmed by a driver that writes
        only the one byte its request declares; :meth:`stream` cuts programs
        into blocks it can confirm.
        """
        data = _text(block)
        accepted = ctypes.c_int32()
        code = self._lib.KYN_BigBufferSendBlock(self._handle, data, len(data), _byref(accepted))
        if code == 1:
            if _hooks.pending:
                self._check_hooks("KYN_BigBufferSendBlock")
            raise KynError.for_code(
                "KYN_BigBufferSendBlock",
                code,
                f"{result_text(code, self.library)} "
                f"(the driver accepted {accepted.value} of {len(data)} bytes)",
            )
        code = code
        if code or _pending:
            self._done(code, "KYN_BigBufferSendBlock")
        return accepted.value

    def bulk_free_space(self) -> int:
        free = ctypes.c_int32()
        code = self._lib.KYN_GetBigBufferFreeSpace(self._handle, _byref(free))
        if code or _pending:
            self._done(code, "KYN_GetBigBufferFreeSpace")
        return free.value

    def flush_bulk(self) -> None:
        code = self._lib.KYN_FlushBigBuffer(self._handle)
        if code or _pending:
            self._done(code, "KYN_FlushBigBuffer")

    def stream(
        self,
        program: Union[str, bytes, Iterable[str]],
        *,
        block_size: int = 255,
        progress: Optional[Callable[["Progress"], None]] = None,
        space_timeout_ms: int = 10000,
    ) -> int:
        """Streams a long program into the bulk buffer; see :func:`kynvarlex.bulk.stream`."""
        from .bulk import stream

        return stream(
            self,
            program,
            block_size=block_size,
            progress=progress,
            space_timeout_ms=space_timeout_ms,
        )


def _masked_values(
    targets: Values, axes: Optional[int]
) -> Tuple[int, "ctypes.Array[ctypes.c_int32]"]:
    """The mask and ten-value array of a multi-axis call."""
    values = _I32x10()
    if isinstance(targets, Mapping):
        if axes is not None:
            raise TypeError("give the axes either as the keys of targets or as axes, not both")
        mask = 0
        for axis, value in targets.items():
            if axis not in _SLOT:
                raise ValueError(f"{axis!r} is not a single axis")
            mask |= int(axis)
            values[_SLOT[axis]] = _value(value)
        return mask, values
    if len(targets) != AXIS_COUNT:
        raise ValueError(f"give ten values (X to K), not {len(targets)}")
    for i, value in enumerate(targets):
        values[i] = 0 if value is None else _value(value)
    return (Axis.ALL if axes is None else axes), values


_SLOT: Dict[int, int] = {int(axis): i for i, axis in enumerate(AXES)}


def _value(value: int) -> int:
    if not isinstance(value, int):
        raise TypeError(f"a position must be an int, not {type(value).__name__} ({value!r})")
    if (value + _B31) >> 32:
        raise ValueError(f"{value} does not fit a 32-bit position")
    return value


def _add_header_docs(cls: type) -> None:
    """Appends to each method the headers' comment of the exports it calls
    (the names its code mentions), so that help() shows the C contract too."""
    from .raw import API_EXPORTS, header_doc

    DOCS = {name: header_doc(name) for e in API_EXPORTS for name in e.names if header_doc(name)}
    for function in vars(cls).values():
        code = getattr(function, "__code__", None)
        if code is None:
            continue
        names = [n for n in (*code.co_names, *code.co_consts) if isinstance(n, str) and n in DOCS]
        exports = list(dict.fromkeys(names))
        if not exports or len(exports) > 2:
            continue
        by_text: Dict[str, List[str]] = {}
        for name in exports:
            by_text.setdefault(DOCS[name], []).append(name)
        parts = [function.__doc__ or ""]
        for text, names_of_text in by_text.items():
            body = text.replace("\n", "\n    ")
            parts.append(f"{', '.join(names_of_text)} (C):\n    {body}")
        function.__doc__ = "\n\n".join(part for part in parts if part)


_add_header_docs(Card)

