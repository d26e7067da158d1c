"""The virtual card of kynvarlex-sim, from Python.

A :class:`VirtualCard` names one card of the process: it creates it, sets its
driver state, scripts its replies and faults, installs a hook, and opens a
:class:`~kynvarlex.card.Card` on it. The clock and the trace belong to the
whole process and are module functions here.

A typical test::

    from kynvarlex import Axis, sim

    sim.reset()
    sim.use_virtual_clock(True)
    with sim.VirtualCard("sim0") as virtual, virtual.open() as card:
        virtual.queue_reply("1500")
        assert card.velocity(Axis.Y) == 1500
        assert sim.trace()[-1].text == "AYRV"
"""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass, fields, replace
from typing import TYPE_CHECKING, Any, Callable, Dict, List, Optional, Sequence, Tuple, Union

from . import _hooks
from ._hooks import message as _hook_message
from ._loader import load_library
from .card import Card
from .constants import (
    AXES,
    AXIS_COUNT,
    DRIVER_VERSION_SIZE,
    REPLY_SIZE,
    SIM_ALWAYS,
    Axis,
    EventKind,
    FlagWord,
    ReplayState,
    Request,
    SimValue,
)
from .errors import HookError, KynError
from .raw import (
    KynSimAxisDescription,
    KynSimEvent,
    KynSimHook,
    KynSimIoDescription,
    KynSimRequest,
    KynSimSample,
    Library,
)
from .record import AxisSamples, Record

if TYPE_CHECKING:  # pragma: no cover - for the type of VirtualCard.compare only
    from .compare import CompareReport

__all__ = [
    "VirtualCard",
    "AxisDescription",
    "IoDescription",
    "HookRequest",
    "TraceEvent",
    "sim_library",
    "reset",
    "use_virtual_clock",
    "clock_us",
    "clock_is_virtual",
    "trace",
    "trace_text",
    "steps",
    "sent_texts",
    "trace_clear",
    "trace_enable",
    "trace_dropped",
    "trace_set_capacity",
    "request_name",
    "raise_hook_errors",
    "default_axis_description",
    "default_io_description",
]

Hook = Callable[["HookRequest"], None]

# The ctypes callbacks installed on cards, by (library, card name): the C side
# holds only a pointer, so the callback object must live as long as the card
# may call it, whatever happens to the VirtualCard object that installed it.
_installed_hooks: Dict[Tuple[str, str], object] = {}


def sim_library(library: Optional[Library] = None) -> Library:
    """The virtual-card library: the one given, or kynvarlex-sim found as usual."""
    lib = library if library is not None else load_library(sim=True)
    if not lib.is_sim:
        raise KynError("load", None, f"{lib.path} is not the virtual-card library kynvarlex-sim")
    return lib


def _name(name: str) -> bytes:
    return name.encode("ascii")


def _bytes_at(pointer: "ctypes._Pointer[ctypes.c_uint8]", length: int) -> bytes:
    return ctypes.string_at(pointer, length) if length and pointer else b""


@dataclass(frozen=True)
class HookRequest:
    """The request a hook sees before the card answers it."""

    card: str
    code: Union[Request, int]
    input: bytes
    output_length: int
    code_index: int  # requests of this code the card had before, from 0
    request_index: int  # requests of any code the card had before, from 0

    @property
    def text(self) -> str:
        """The command or query text of a SEND_COMMAND or SEND_QUERY request."""
        return self.input.split(b"\0", 1)[0].decode("ascii", "replace")


@dataclass(frozen=True)
class TraceEvent:
    """One event of the trace: a driver request, or a pause."""

    kind: EventKind
    time_us: int
    card: str
    code: Union[Request, int]
    input: bytes
    output_length: int
    output: bytes
    success: bool
    pause_ms: int

    @property
    def text(self) -> str:
        """The input up to its terminator as text: the command of a SEND_COMMAND."""
        return self.input.split(b"\0", 1)[0].decode("ascii", "replace")

    def input_word(self, index: int) -> int:
        """Input word index (a clear mask, a register offset), little-endian; 0 if absent."""
        word = self.input[4 * index : 4 * index + 4]
        return int.from_bytes(word, "little") if len(word) == 4 else 0

    @property
    def name(self) -> str:
        if self.kind == EventKind.PAUSE:
            return "PAUSE"
        return self.code.name if isinstance(self.code, Request) else f"0x{self.code:08X}"

    @property
    def step(self) -> str:
        """The event as a short step ("send \"AYST\"", "pause 5", "read-done"),
        the form the C suites compare whole."""
        if self.kind == EventKind.PAUSE:
            return f"pause {self.pause_ms}"
        step = _STEPS.get(self.code)
        if step is None:
            return f"request 0x{self.code:X}"
        return step(self)


_STEPS: Dict[int, Callable[[TraceEvent], str]] = {
    Request.SEND_COMMAND: lambda e: f'send "{e.text}"',
    Request.SEND_QUERY: lambda e: f'query "{e.text}"',
    Request.GET_DRIVER_VERSION: lambda e: "driver-version",
    Request.READ_POSITIONS: lambda e: "read-positions",
    Request.READ_REGISTERS: lambda e: f"read-registers {e.input_word(0)} {e.input_word(1)}",
    Request.WRITE_REGISTERS: lambda e: (
        f"write-registers {e.input_word(0)} {e.input_word(1)} {e.input_word(2)}"
    ),
    Request.GET_COMMAND_SPACE: lambda e: "command-space",
    Request.GET_BULK_SPACE: lambda e: "bulk-space",
    Request.SEND_BULK_BLOCK: lambda e: f"bulk-block {len(e.input)}",
    Request.GET_BUFFER_SELECTION: lambda e: "buffer-selection",
    Request.GET_CONTROLLER_FLAGS: lambda e: "read-controller",
    Request.GET_DONE_FLAGS: lambda e: "read-done",
    Request.GET_LIMIT_FLAGS: lambda e: "read-limit",
    Request.GET_SLIP_FLAGS: lambda e: "read-slip",
    Request.CLEAR_CONTROLLER_FLAGS: lambda e: f"clear-controller 0x{e.input_word(0):X}",
    Request.CLEAR_DONE_FLAGS: lambda e: f"clear-done 0x{e.input_word(0):X}",
    Request.CLEAR_LIMIT_FLAGS: lambda e: f"clear-limit 0x{e.input_word(0):X}",
    Request.CLEAR_SLIP_FLAGS: lambda e: f"clear-slip 0x{e.input_word(0):X}",
}


def _request_code(code: int) -> Union[Request, int]:
    try:
        return Request(code)
    except ValueError:
        return code


def _event(raw: KynSimEvent) -> TraceEvent:
    return TraceEvent(
        kind=EventKind(raw.kind),
        time_us=raw.time_us,
        card=raw.card.decode("ascii", "replace"),
        code=_request_code(raw.code),
        input=_bytes_at(raw.input, min(raw.input_held, raw.input_capacity)),
        output_length=raw.output_length,
        output=_bytes_at(raw.output, min(raw.output_held, raw.output_capacity)),
        success=bool(raw.success),
        pause_ms=raw.pause_ms,
    )


# ---- descriptions of a card's world -----------------------------------------------


@dataclass(frozen=True)
class AxisDescription:
    """What one axis of a virtual card is wired to (KynSimAxisDescription)."""

    has_limits: bool
    reverse_limit: int  # the reverse limit switch is active at and below this
    forward_limit: int  # the forward one at and above this
    has_home: bool
    home: int  # the home switch's centre
    home_width: int  # counts over which it is active
    index_pitch: int  # encoder counts between index pulses (0: none)
    index_offset: int
    encoder_ratio: Tuple[int, int]
    slip: float  # share of the motor's motion the encoder misses
    max_velocity: int
    absolute_offset: int  # absolute encoder word = the machine's encoder position + this
    hold_error_limit: int = 1000  # hold's following error that raises the slip flag


@dataclass(frozen=True)
class IoDescription:
    """How the sixteen I/O bits of a virtual card are wired (KynSimIoDescription)."""

    inputs_high: int  # bit i: input i is held high
    inputs_low: int  # bit i: input i is held low
    loopback: Tuple[int, ...]  # for input i, the output bit it sees, or -1


def _from_c(kind: Any, raw: ctypes.Structure) -> Any:
    values: Dict[str, Any] = {}
    for f in fields(kind):
        value = getattr(raw, f.name)
        if isinstance(value, ctypes.Array):
            value = tuple(value)
        elif f.type in ("bool", bool):
            value = bool(value)
        values[f.name] = value
    return kind(**values)


def _to_c(structure: Any, description: Any) -> ctypes.Structure:
    raw = structure()
    for f in fields(description):
        value = getattr(description, f.name)
        if isinstance(value, tuple):
            array = getattr(raw, f.name)
            if len(value) != len(array):
                raise ValueError(f"{f.name} takes {len(array)} values, not {len(value)}")
            for i, item in enumerate(value):
                array[i] = item
        else:
            setattr(raw, f.name, value)
    return raw


def default_axis_description(library: Optional[Library] = None) -> AxisDescription:
    raw = KynSimAxisDescription()
    sim_library(library).KynSimDefaultAxisDescription(ctypes.byref(raw))
    return _from_c(AxisDescription, raw)


def default_io_description(library: Optional[Library] = None) -> IoDescription:
    raw = KynSimIoDescription()
    sim_library(library).KynSimDefaultIoDescription(ctypes.byref(raw))
    return _from_c(IoDescription, raw)


# ---- the process: clock and trace -------------------------------------------


def reset(library: Optional[Library] = None) -> None:
    """Destroys every card, clears and enables the trace, sets virtual time to 0."""
    lib = sim_library(library)
    lib.KynSimReset()
    for key in [key for key in _installed_hooks if key[0] == lib.path]:
        del _installed_hooks[key]
    _hooks.take()


def use_virtual_clock(on: bool = True, library: Optional[Library] = None) -> None:
    """The virtual clock makes every pause advance the time at once."""
    sim_library(library).KynSimUseVirtualClock(1 if on else 0)


def clock_is_virtual(library: Optional[Library] = None) -> bool:
    return bool(sim_library(library).KynSimClockIsVirtual())


def clock_us(library: Optional[Library] = None) -> int:
    """The clock's time in microseconds."""
    return int(sim_library(library).KynSimClockMicros())


def trace(start: int = 0, library: Optional[Library] = None) -> List[TraceEvent]:
    """The events the trace holds from index start on (0 the oldest kept)."""
    lib = sim_library(library)
    events: List[TraceEvent] = []
    areas = _EventAreas(256)
    index = start
    while True:
        raw = areas.event()
        if not lib.KynSimTraceEvent(index, ctypes.byref(raw)):
            return events
        if raw.input_held > raw.input_capacity or raw.output_held > raw.output_capacity:
            # A long block: copy the event again into areas that hold it.
            areas = _EventAreas(max(raw.input_held, raw.output_held))
            raw = areas.event()
            if not lib.KynSimTraceEvent(index, ctypes.byref(raw)):
                return events
        events.append(_event(raw))
        index += 1


class _EventAreas:
    """Caller storage for the bytes of trace events, reused from event to event."""

    def __init__(self, size: int) -> None:
        self.size = size
        self.input = (ctypes.c_uint8 * size)()
        self.output = (ctypes.c_uint8 * size)()

    def event(self) -> KynSimEvent:
        raw = KynSimEvent()
        raw.input = ctypes.cast(self.input, ctypes.POINTER(ctypes.c_uint8))
        raw.input_capacity = self.size
        raw.output = ctypes.cast(self.output, ctypes.POINTER(ctypes.c_uint8))
        raw.output_capacity = self.size
        return raw


def trace_dropped(library: Optional[Library] = None) -> int:
    """Events dropped to make room since the trace was last cleared."""
    return int(sim_library(library).KynSimTraceDropped())


def trace_set_capacity(events: int, size: int, library: Optional[Library] = None) -> None:
    """Empties the trace and sets how many events and bytes of them it keeps."""
    if not sim_library(library).KynSimTraceSetCapacity(events, size):
        raise KynError(
            "KynSimTraceSetCapacity", None, f"the trace cannot keep {events} events of {size} bytes"
        )


def steps(start: int = 0, library: Optional[Library] = None) -> List[str]:
    """The trace as short steps (see :attr:`TraceEvent.step`)."""
    return [event.step for event in trace(start, library)]


def sent_texts(start: int = 0, library: Optional[Library] = None) -> List[str]:
    """The command texts sent, in order."""
    return [e.text for e in trace(start, library) if e.code == Request.SEND_COMMAND]


def trace_text(library: Optional[Library] = None) -> str:
    """The trace decoded for people, one line per event."""
    lib = sim_library(library)
    while True:
        length = int(lib.KynSimTraceDescribe(None, 0))
        area = ctypes.create_string_buffer(length + 1)
        written = int(lib.KynSimTraceDescribe(area, len(area)))
        if written <= length:  # nothing was recorded in between
            return area.value.decode("ascii", "replace")


def trace_clear(library: Optional[Library] = None) -> None:
    sim_library(library).KynSimTraceClear()


def trace_enable(on: bool = True, library: Optional[Library] = None) -> None:
    sim_library(library).KynSimTraceEnable(1 if on else 0)


def request_name(code: int, library: Optional[Library] = None) -> str:
    """The card's name of a request code ("IOCTL_SEND_COMMAND")."""
    return sim_library(library).KynSimRequestName(code).decode("ascii")


def raise_hook_errors() -> None:
    """Raises the first exception a hook raised and nobody reported yet."""
    errors = _hooks.take()
    if errors:
        raise HookError("hook", None, _hook_message(errors)) from errors[0]


# ---- one card -------------------------------------------------------------------


class VirtualCard:
    """One virtual card, by name (it must begin with "sim").

    ``create`` makes the card now (a card also comes to life with defaults when
    first opened); an existing card of that name is used as it is.
    """

    def __init__(
        self, name: str = "sim0", *, create: bool = True, library: Optional[Library] = None
    ) -> None:
        self.name = name
        self.library = sim_library(library)
        self._c_name = _name(name)
        if create and not self.exists:
            if not self.library.KynSimCreateCard(self._c_name):
                raise KynError(
                    "KynSimCreateCard",
                    None,
                    f"no virtual card {name!r}: the name must begin with 'sim' and have "
                    "at most 59 characters",
                )

    @classmethod
    def from_file(
        cls, name: str, path: Union[str, "os.PathLike[str]"], *, library: Optional[Library] = None
    ) -> "VirtualCard":
        """Creates a new card described by a card description file (TOML)."""
        lib = sim_library(library)
        error = ctypes.create_string_buffer(512)
        if not lib.KynSimCreateCardFromFile(_name(name), os.fsencode(path), error, len(error)):
            reason = error.value.decode("ascii", "replace") or "the card exists already"
            raise KynError("KynSimCreateCardFromFile", None, f"no card {name!r}: {reason}")
        return cls(name, create=False, library=lib)

    def __enter__(self) -> "VirtualCard":
        return self

    def __exit__(self, *exc: object) -> None:
        self.destroy()

    def __repr__(self) -> str:
        return f"<kynvarlex.sim.VirtualCard {self.name!r}>"

    def _require(self, ok: int, call: str, what: str = "") -> None:
        if not ok:
            detail = f" ({what})" if what else ""
            raise KynError(call, None, f"the virtual card {self.name!r} refused{detail}")

    # ---- the card itself --------------------------------------------------

    def open(self) -> Card:
        """Opens the card through the library, as an application does."""
        return Card(self.name, library=self.library)

    def destroy(self) -> None:
        """Destroys the card; a handle still open on it fails every later request."""
        _installed_hooks.pop((self.library.path, self.name), None)
        self.library.KynSimDestroyCard(self._c_name)

    @property
    def exists(self) -> bool:
        return bool(self.library.KynSimCardExists(self._c_name))

    @property
    def is_open(self) -> bool:
        return bool(self.library.KynSimCardIsOpen(self._c_name))

    # ---- driver state -------------------------------------------------------

    def set_flag_word(self, which: FlagWord, value: int) -> None:
        self._require(
            self.library.KynSimSetFlagWord(self._c_name, which, value), "KynSimSetFlagWord"
        )

    def flag_word(self, which: FlagWord) -> int:
        value = ctypes.c_uint32()
        self._require(
            self.library.KynSimGetFlagWord(self._c_name, which, ctypes.byref(value)),
            "KynSimGetFlagWord",
        )
        return value.value

    def set_done(self, axes: int) -> None:
        """Sets the done flags of axes, leaving the others as they are."""
        self.set_flag_word(FlagWord.DONE, self.flag_word(FlagWord.DONE) | int(axes))

    def set_positions(
        self, motor: Optional[Sequence[int]] = None, encoder: Optional[Sequence[int]] = None
    ) -> None:
        """Sets the position block: ten motor and/or ten encoder positions."""
        block = self.position_block()
        for offset, values in ((0, motor), (AXIS_COUNT, encoder)):
            if values is None:
                continue
            if len(values) != AXIS_COUNT:
                raise ValueError(f"give ten positions (X to K), not {len(values)}")
            block[offset : offset + AXIS_COUNT] = list(values)
        self.set_position_block(block)

    def set_position_block(self, words: Sequence[int]) -> None:
        """The 20-word position block: motor X to K, then encoder X to K."""
        if len(words) != 2 * AXIS_COUNT:
            raise ValueError(f"the position block has 20 words, not {len(words)}")
        block = (ctypes.c_int32 * (2 * AXIS_COUNT))(*words)
        self._require(
            self.library.KynSimSetPositionBlock(self._c_name, block), "KynSimSetPositionBlock"
        )

    def position_block(self) -> List[int]:
        block = (ctypes.c_int32 * (2 * AXIS_COUNT))()
        self._require(
            self.library.KynSimGetPositionBlock(self._c_name, block), "KynSimGetPositionBlock"
        )
        return list(block)

    def write_memory(self, offset: int, data: bytes) -> None:
        self._require(
            self.library.KynSimWriteMemory(self._c_name, offset, data, len(data)),
            "KynSimWriteMemory",
            f"{len(data)} bytes at {offset}",
        )

    def read_memory(self, offset: int, length: int) -> bytes:
        area = ctypes.create_string_buffer(length)
        self._require(
            self.library.KynSimReadMemory(self._c_name, offset, area, length),
            "KynSimReadMemory",
            f"{length} bytes at {offset}",
        )
        return area.raw

    def set_register(self, offset: int, value: int) -> None:
        self._require(
            self.library.KynSimSetRegister(self._c_name, offset, value),
            "KynSimSetRegister",
            f"offset {offset}",
        )

    def register(self, offset: int) -> int:
        value = ctypes.c_uint32()
        self._require(
            self.library.KynSimGetRegister(self._c_name, offset, ctypes.byref(value)),
            "KynSimGetRegister",
            f"offset {offset}",
        )
        return value.value

    def set_value(self, which: SimValue, value: int) -> None:
        self._require(self.library.KynSimSetValue(self._c_name, which, value), "KynSimSetValue")

    def value(self, which: SimValue) -> int:
        value = ctypes.c_int32()
        self._require(
            self.library.KynSimGetValue(self._c_name, which, ctypes.byref(value)),
            "KynSimGetValue",
        )
        return value.value

    def set_driver_version(self, text: str) -> None:
        self._require(
            self.library.KynSimSetDriverVersion(self._c_name, text.encode("ascii")),
            "KynSimSetDriverVersion",
        )

    def driver_version(self) -> bytes:
        """The whole 80-byte driver version area."""
        area = ctypes.create_string_buffer(DRIVER_VERSION_SIZE)
        self._require(
            self.library.KynSimGetDriverVersion(self._c_name, area), "KynSimGetDriverVersion"
        )
        return area.raw

    # ---- scripted replies -------------------------------------------------------

    def queue_reply(self, reply: Union[str, bytes]) -> None:
        """Queues one reply: text gets its terminator, bytes go as they are."""
        if isinstance(reply, str):
            ok = self.library.KynSimQueueReplyText(self._c_name, reply.encode("ascii"))
            what = f"a reply text of {len(reply)} characters, at most {REPLY_SIZE - 1}"
        else:
            ok = self.library.KynSimQueueReply(self._c_name, reply, len(reply))
            what = f"a reply of {len(reply)} bytes, at most {REPLY_SIZE}"
        self._require(ok, "KynSimQueueReply", what)

    def clear_replies(self) -> None:
        self._require(self.library.KynSimClearReplies(self._c_name), "KynSimClearReplies")

    @property
    def pending_replies(self) -> int:
        count = int(self.library.KynSimPendingReplies(self._c_name))
        self._require(count >= 0, "KynSimPendingReplies")
        return count

    # ---- faults --------------------------------------------------------------------

    def fail_requests(self, code: int, count: int = SIM_ALWAYS) -> None:
        """The next count requests of code fail (SIM_ALWAYS: all; 0 stops)."""
        self._require(
            self.library.KynSimFailRequests(self._c_name, code, count), "KynSimFailRequests"
        )

    def cap_accepted_count(self, cap: Optional[int]) -> None:
        """The driver accepts at most cap characters of each text (None: all)."""
        self._require(
            self.library.KynSimCapAcceptedCount(self._c_name, -1 if cap is None else cap),
            "KynSimCapAcceptedCount",
        )

    def cap_bulk_accepted(self, cap: Optional[int]) -> None:
        """The driver accepts at most cap bytes of each bulk block (None: all)."""
        self._require(
            self.library.KynSimCapBulkAccepted(self._c_name, -1 if cap is None else cap),
            "KynSimCapBulkAccepted",
        )

    # ---- the controller ------------------------------------------------------

    @property
    def interpreter(self) -> bool:
        """Whether the card's controller is on (the default): it reads the texts and
        queries, moves the axes on the clock and sets the done flags. Off, the card
        is a bare driver that only the test's script answers."""
        on = ctypes.c_int32()
        self._require(
            self.library.KynSimGetInterpreter(self._c_name, ctypes.byref(on)),
            "KynSimGetInterpreter",
        )
        return bool(on.value)

    @interpreter.setter
    def interpreter(self, on: bool) -> None:
        self._require(
            self.library.KynSimSetInterpreter(self._c_name, 1 if on else 0),
            "KynSimSetInterpreter",
        )

    def log(self) -> str:
        """The controller's log: one line per refused text, query or block."""
        while True:
            length = int(self.library.KynSimReadLog(self._c_name, None, 0))
            area = ctypes.create_string_buffer(length + 1)
            if int(self.library.KynSimReadLog(self._c_name, area, len(area))) <= length:
                return area.value.decode("ascii", "replace")

    # ---- the card's world -----------------------------------------------------

    def axis_description(self, axis: int) -> AxisDescription:
        """What one axis is wired to."""
        raw = KynSimAxisDescription()
        self._require(
            self.library.KynSimGetAxisDescription(self._c_name, axis, ctypes.byref(raw)),
            "KynSimGetAxisDescription",
            f"axis {int(axis)}",
        )
        return _from_c(AxisDescription, raw)

    def describe_axis(self, axis: int, description: Optional[AxisDescription] = None,
                      **changes: Any) -> AxisDescription:
        """Sets what an axis is wired to: a whole description, or changes to the
        current one (``describe_axis(Axis.Y, has_home=True, home=500)``). A
        description that does not hold together changes nothing and raises."""
        wanted = replace(description or self.axis_description(axis), **changes)
        raw = _to_c(KynSimAxisDescription, wanted)
        self._require(
            self.library.KynSimSetAxisDescription(self._c_name, axis, ctypes.byref(raw)),
            "KynSimSetAxisDescription",
            f"{wanted} does not hold together",
        )
        return wanted

    def io_description(self) -> IoDescription:
        raw = KynSimIoDescription()
        self._require(
            self.library.KynSimGetIoDescription(self._c_name, ctypes.byref(raw)),
            "KynSimGetIoDescription",
        )
        return _from_c(IoDescription, raw)

    def describe_io(self, description: Optional[IoDescription] = None,
                    **changes: Any) -> IoDescription:
        """Sets how the I/O bits are wired, whole or as changes to the current wiring."""
        wanted = replace(description or self.io_description(), **changes)
        raw = _to_c(KynSimIoDescription, wanted)
        self._require(
            self.library.KynSimSetIoDescription(self._c_name, ctypes.byref(raw)),
            "KynSimSetIoDescription",
            f"{wanted} does not hold together",
        )
        return wanted

    def load_description(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Describes the card from a card description file (TOML). The whole file
        is checked first: on any fault nothing changes, and the error names the
        file, line and key."""
        error = ctypes.create_string_buffer(512)
        if not self.library.KynSimLoadDescription(
            self._c_name, os.fsencode(path), error, len(error)
        ):
            reason = error.value.decode("ascii", "replace") or f"no card {self.name!r}"
            raise KynError("KynSimLoadDescription", None, reason)

    # ---- the record of motion ---------------------------------------------

    def start_recording(
        self, interval_ms: float = 10, axes: int = Axis.ALL, capacity: int = 100000
    ) -> None:
        """Samples the card every interval_ms of its clock, keeping the last capacity
        samples; axes are the ones its CSV holds. Starting again restarts it."""
        interval_us = round(interval_ms * 1000)
        self._require(
            self.library.KynSimRecordStart(self._c_name, interval_us, capacity, axes),
            "KynSimRecordStart",
            f"interval {interval_us} us, capacity {capacity}, axes {int(axes)}",
        )
        self._recorded_axes = Axis(axes)

    def stop_recording(self) -> None:
        """Stops recording; the samples stay until the next start or clear."""
        self._require(self.library.KynSimRecordStop(self._c_name), "KynSimRecordStop")

    def clear_recording(self) -> None:
        self._require(self.library.KynSimRecordClear(self._c_name), "KynSimRecordClear")

    @property
    def recording_dropped(self) -> int:
        """Samples dropped since the start because the record was full."""
        return int(self.library.KynSimRecordDropped(self._c_name))

    def samples(self) -> List[KynSimSample]:
        """The samples held, oldest first, as the C structures."""
        count = int(self.library.KynSimRecordLength(self._c_name))
        taken: List[KynSimSample] = []
        for index in range(count):
            sample = KynSimSample()
            if not self.library.KynSimRecordSample(self._c_name, index, ctypes.byref(sample)):
                break
            taken.append(sample)
        return taken

    def record(self, axes: Optional[int] = None) -> Record:
        """The samples as a :class:`~kynvarlex.record.Record` of the recorded axes (or
        of axes), with times from the first sample, as the card's CSV has them."""
        chosen = [a for a in AXES if (getattr(self, "_recorded_axes", Axis.ALL) if axes is None
                                      else axes) & a]
        samples = self.samples()
        record = Record([], {axis: AxisSamples() for axis in chosen})
        start = samples[0].time_us if samples else 0
        for sample in samples:
            record.times_us.append(sample.time_us - start)
            for axis in chosen:
                i, column = axis.index, record.axes[axis]
                column.motor.append(sample.motor[i])
                column.encoder.append(sample.encoder[i])
                column.velocity.append(float(sample.velocity[i]))
                column.done.append(bool(sample.done & axis))
                column.limit.append(bool(sample.limit & axis))
                column.slip.append(bool(sample.slip & axis))
        return record

    def write_record_csv(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Writes the samples as CSV (the form kynvarlex.record reads)."""
        self._require(
            self.library.KynSimRecordWriteCsv(self._c_name, os.fsencode(path)),
            "KynSimRecordWriteCsv",
            f"{os.fspath(path)} cannot be written",
        )

    def write_record_vcd(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Writes the samples as a value change dump (VCD), for gtkwave and its kin."""
        self._require(
            self.library.KynSimRecordWriteVcd(self._c_name, os.fsencode(path)),
            "KynSimRecordWriteVcd",
            f"{os.fspath(path)} cannot be written",
        )

    # ---- compare ----------------------------------------------------------------

    def compare(
        self,
        path: Union[str, "os.PathLike[str]"],
        *,
        device: Optional[str] = None,
        position_tolerance: int = 1,
        velocity_tolerance: int = 1,
        flag_window_ms: int = 10,
    ) -> "CompareReport":
        """Drives this card with the requests of device (default: this card's
        name) that the trace file at path recorded, in the trace's timing on
        the virtual clock, and compares every reply with the recorded one.

        Returns a :class:`~kynvarlex.compare.CompareReport`; raises KynError
        when the trace cannot drive a card (unreadable, cut short, malformed,
        no request of the device, a bulk block). Switches the clock to virtual.
        """
        from .compare import run_compare

        return run_compare(self.library, self._c_name, path, device, position_tolerance,
                           velocity_tolerance, flag_window_ms)

    # ---- replay ---------------------------------------------------------------

    def replay(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Answers every later request as the trace file at path recorded it
        (KYNVARLEX_TRACE's lines, the card server's --trace, or trace_text()),
        stopping at the first request that differs; see replay_status()."""
        if not self.library.KynSimReplayLoad(self._c_name, os.fsencode(path)):
            state, text = self.replay_status()
            raise KynError("KynSimReplayLoad", None, f"the trace {os.fspath(path)!r}: {text}")

    def replay_status(self) -> Tuple[ReplayState, str]:
        """The replay's state and a sentence about it."""
        area = ctypes.create_string_buffer(512)
        state = int(self.library.KynSimReplayStatus(self._c_name, area, len(area)))
        self._require(state >= 0, "KynSimReplayStatus")
        return ReplayState(state), area.value.decode("ascii", "replace")

    # ---- hooks -------------------------------------------------------------------

    def set_hook(self, hook: Optional[Hook]) -> None:
        """Runs hook(request) before the card answers each request; None removes it.

        The hook may change the card through this object. An exception inside
        it does not unwind through the library: the card answers as usual, and
        the exception is raised as :class:`~kynvarlex.errors.HookError` when
        the :class:`~kynvarlex.card.Card` call that ran the hook returns (or by
        :func:`raise_hook_errors`).
        """
        key = (self.library.path, self.name)
        if hook is None:
            removed = self.library.KynSimSetHook(self._c_name, KynSimHook(), None)
            self._require(removed, "KynSimSetHook")
            _installed_hooks.pop(key, None)
            return
        callback = KynSimHook(_trampoline(hook))
        self._require(self.library.KynSimSetHook(self._c_name, callback, None), "KynSimSetHook")
        _installed_hooks[key] = callback


def _trampoline(hook: Hook) -> Callable[[object, "ctypes._Pointer[KynSimRequest]"], None]:
    def call(_context: object, request: "ctypes._Pointer[KynSimRequest]") -> None:
        try:
            r = request.contents
            hook(
                HookRequest(
                    card=(r.card or b"").decode("ascii", "replace"),
                    code=_request_code(r.code),
                    input=_bytes_at(r.input, r.input_length),
                    output_length=r.output_length,
                    code_index=r.code_index,
                    request_index=r.request_index,
                )
            )
        except BaseException as error:  # noqa: BLE001 - nothing may unwind into C
            _hooks.pending.append(error)

    return call


__all__ += ["Axis", "FlagWord", "SimValue", "Request", "EventKind", "SIM_ALWAYS"]
